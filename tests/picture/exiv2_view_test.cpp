// The picture library as the independent reader of pictures: reads on several threads at once.
#include "picture/exiv2_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scratch.h"

namespace folimo::picture {
namespace {
using namespace std::string_literals;

// The test picture with an XMP packet holding one tag and a rating, the rating's namespace
// written with the prefix given.
std::string PictureWithRating(const std::string& prefix, const std::string& tag) {
    const std::string minimal = test::ReadFile(test::TestDataFolder() / "jpeg" / "noexif_minimal.jpg");
    const std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:" +
        prefix + "=\"http://ns.adobe.com/xap/1.0/\" " + prefix + ":Rating=\"2\"><dc:subject><rdf:Bag><rdf:li>" + tag +
        "</rdf:li></rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>";
    const std::string payload = "http://ns.adobe.com/xap/1.0/\0"s + packet;
    const std::size_t length = payload.size() + 2;
    const std::string segment =
        "\xFF\xE1"s + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
    return minimal.substr(0, 20) + segment + minimal.substr(20);  // after the start and JFIF segments
}

// Pictures that write one namespace with different prefixes, as programs of different ages do
// ("xap" and "xmp"), read on several threads at once: the library's namespace table changes
// under a read on another thread, which then reports an error of the XMP toolkit. Every read
// must still find its picture as a read alone does: whole, with its tag.
TEST(Exiv2View, PicturesReadOnSeveralThreadsAtOnceShowOnlyTheirOwnProblems) {
    constexpr int kThreads = 8, kReads = 40;
    const std::string pictures[] = {PictureWithRating("xap", "old"), PictureWithRating("xmp", "new")};
    const std::vector<std::string> tags[] = {{"old"}, {"new"}};
    std::vector<std::vector<std::string>> problems(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) std::this_thread::yield();  // all start together
            for (int n = 0; n < kReads; ++n) {
                std::string problem;
                const auto view = ViewWithExiv2(pictures[n % 2], &problem);
                const std::string read = "read " + std::to_string(n) + ": ";
                if (!view)
                    problems[t].push_back(read + problem);
                else if (!view->warnings.empty())
                    problems[t].push_back(read + view->warnings.front());
                else if (view->xmpSubjects != tags[n % 2])
                    problems[t].push_back(read + "the tag is not read");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(problems[t], std::vector<std::string>{}) << "thread " << t;
}

}  // namespace
}  // namespace folimo::picture
