// The stream TagLib writes through: inserting and removing bytes moves the rest of the file, in
// blocks, and must give what the same edit of the bytes in memory gives.
#include "media/descriptor_stream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/scratch.h"

namespace folimo::audio {
namespace {

struct Edit {
    const char* name;
    std::size_t start, replaced;  // replaced == npos: removeBlock(start, insertedSize) instead
    std::size_t insertedSize;
};

TEST(DescriptorStream, InsertAndRemoveGiveWhatTheSameEditInMemoryGives) {
    // More than one block of the stream's moves (1 MiB) behind the edits.
    std::string original(3 * 1024 * 1024 + 777, '\0');
    for (std::size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>((i * 31 + i / 4096) & 0xFF);
    const std::vector<Edit> edits{
        {"grow at the start", 0, 10, 5000},
        {"shrink at the start", 0, 5000, 10},
        {"same size in the middle", 1000, 300, 300},
        {"grow past a block", 2 * 1024 * 1024, 0, 1024 * 1024 + 3},
        {"remove in the middle", 4096, std::string::npos, 70000},
        {"remove up to the end", 3 * 1024 * 1024, std::string::npos, 777},
    };
    test::ScratchDir dir;
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        const auto path = dir / "file";
        test::WriteFile(path, original);
        std::string expected = original;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        DescriptorStream stream(fd, false);
        if (e.replaced == std::string::npos) {
            stream.removeBlock(e.start, e.insertedSize);
            expected.erase(e.start, e.insertedSize);
        } else {
            const std::string inserted(e.insertedSize, 'x');
            stream.insert(TagLib::ByteVector(inserted.data(), static_cast<unsigned>(inserted.size())), e.start,
                          e.replaced);
            expected.replace(e.start, e.replaced, inserted);
        }
        EXPECT_FALSE(stream.failure());
        EXPECT_EQ(stream.length(), static_cast<long>(expected.size()));
        ::close(fd);
        EXPECT_TRUE(test::ReadFile(path) == expected);
    }
}

// A failed write is kept, since TagLib cannot report it; a read never runs past the end.
TEST(DescriptorStream, KeepsTheFirstFailureReadsNoFurtherThanTheEndAndGrowsNoFurtherThanAllowed) {
    test::ScratchDir dir;
    const auto path = dir / "file";
    test::WriteFile(path, "0123456789");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DescriptorStream stream(fd, true);
    for (const unsigned long wanted : {1UL << 30, ~0UL - 3}) {  // a damaged size, also one read as negative
        stream.seek(6);
        EXPECT_EQ(stream.readBlock(wanted), TagLib::ByteVector("6789"));
    }
    EXPECT_FALSE(stream.failure());
    stream.writeBlock("x");
    ASSERT_TRUE(stream.failure());
    EXPECT_EQ(*stream.failure(), "the file is open for reading only");
    ::close(fd);
    EXPECT_EQ(test::ReadFile(path), "0123456789");

    // A write that would make the file longer than allowed fails and writes nothing.
    const int rw = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(rw, 0);
    DescriptorStream bounded(rw, false, 12);
    bounded.seek(10);
    bounded.writeBlock("abc");
    ASSERT_TRUE(bounded.failure());
    EXPECT_EQ(*bounded.failure(), "the file would grow beyond 12 bytes");
    ::close(rw);
    EXPECT_EQ(test::ReadFile(path), "0123456789");
}

}  // namespace
}  // namespace folimo::audio
