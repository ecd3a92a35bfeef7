// Writes a PDF of a chosen size for the "metadata of a big PDF" measurement.
//
// Usage: bench_pdf_make_big OUT.pdf SIZE_BYTES
//
// Layout of the file, in order:
//   2 0  page tree (plain object)
//   3 0  the one page, drawing image 8 0 over the whole page
//   7 0  the page's content stream
//   4 0  the XMP packet (plain, uncompressed stream), referenced by the catalog's /Metadata,
//        with the tag list as dc:subject and pdf:Keywords
//   8 0  an 8-bit gray image whose data are SIZE_BYTES of random bytes (incompressible), with
//        its exact /Length
//   5 0  a Flate-compressed object stream holding the catalog (1 0) and the document
//        information dictionary (6 0)
//   9 0  the cross-reference stream: /W [1 n 2], Flate-compressed body, /Root 1 0 R,
//        /Info 6 0 R, /ID
// The metadata a reader needs therefore lies before and after the big stream, never inside it.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The tags written into both the XMP packet and the information dictionary; the runner script
// checks that a read returns them.
const char* const kTags[] = {"benchmark", "big-file", "random-data", "metadata", "folimo"};

class Out {
public:
    explicit Out(const char* path) : f_(std::fopen(path, "wb")) {
        if (!f_) throw std::runtime_error(std::string("cannot create ") + path);
        std::setvbuf(f_, nullptr, _IOFBF, 1 << 20);
    }
    ~Out() {
        if (f_) std::fclose(f_);
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void put(const void* p, std::size_t n) {
        if (std::fwrite(p, 1, n, f_) != n) throw std::runtime_error("write failed");
        pos_ += n;
    }
    std::uint64_t pos() const { return pos_; }
    void close() {
        if (std::fclose(f_) != 0) throw std::runtime_error("close failed");
        f_ = nullptr;
    }

private:
    std::FILE* f_;
    std::uint64_t pos_ = 0;
};

std::string Deflate(const std::string& in) {
    uLongf size = compressBound(in.size());
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(in.data()), in.size(),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflate failed");
    out.resize(size);
    return out;
}

// splitmix64: fast, and its output does not compress.
struct Random {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

std::string XmpPacket() {
    std::string bag, keywords;
    for (const char* t : kTags) {
        bag += "      <rdf:li>" + std::string(t) + "</rdf:li>\n";
        keywords += (keywords.empty() ? "" : "; ") + std::string(t);
    }
    std::string x =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
        "   <dc:format>application/pdf</dc:format>\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Big benchmark document</rdf:li></rdf:Alt></dc:title>\n"
        "   <dc:creator><rdf:Seq><rdf:li>Folimo bench</rdf:li></rdf:Seq></dc:creator>\n"
        "   <dc:subject>\n"
        "    <rdf:Bag>\n" +
        bag +
        "    </rdf:Bag>\n"
        "   </dc:subject>\n"
        "   <pdf:Keywords>" +
        keywords +
        "</pdf:Keywords>\n"
        "   <pdf:Producer>folimo bench_pdf_make_big</pdf:Producer>\n"
        "   <xmp:CreatorTool>folimo bench_pdf_make_big</xmp:CreatorTool>\n"
        "   <xmp:CreateDate>2024-01-02T03:04:05Z</xmp:CreateDate>\n"
        "   <xmp:ModifyDate>2024-01-02T03:04:05Z</xmp:ModifyDate>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n";
    // Room for edits in place, as writers of XMP usually leave.
    for (int i = 0; i < 20; ++i) x += std::string(99, ' ') + "\n";
    x += "<?xpacket end=\"w\"?>";
    return x;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OUT.pdf SIZE_BYTES\n", argv[0]);
        return 2;
    }
    try {
        const std::uint64_t wanted = std::strtoull(argv[2], nullptr, 10);
        // Image rows of 4096 gray samples; at least one row.
        const std::uint64_t width = 4096;
        const std::uint64_t height = wanted / width > 0 ? wanted / width : 1;
        const std::uint64_t dataLen = width * height;

        Out out(argv[1]);
        std::vector<std::uint64_t> offset(10, 0);
        out.put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");

        offset[2] = out.pos();
        out.put("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");

        offset[3] = out.pos();
        out.put(
            "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
            "/Resources << /XObject << /Im0 8 0 R >> >> /Contents 7 0 R >>\nendobj\n");

        const std::string content = "q 612 0 0 792 0 0 cm /Im0 Do Q\n";
        offset[7] = out.pos();
        out.put("7 0 obj\n<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                "endstream\nendobj\n");

        const std::string xmp = XmpPacket();
        offset[4] = out.pos();
        out.put("4 0 obj\n<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" +
                xmp + "\nendstream\nendobj\n");

        offset[8] = out.pos();
        out.put("8 0 obj\n<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
                std::to_string(height) + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                std::to_string(dataLen) + " >>\nstream\n");
        {
            Random rng{0x5EED0F1D0C5ull};
            std::vector<std::uint64_t> chunk(1 << 17);  // 1 MiB
            std::uint64_t left = dataLen;
            while (left > 0) {
                for (auto& w : chunk) w = rng.next();
                const std::uint64_t n = left < chunk.size() * 8 ? left : chunk.size() * 8;
                out.put(chunk.data(), n);
                left -= n;
            }
        }
        out.put("\nendstream\nendobj\n");

        // The object stream: catalog (1 0) and information dictionary (6 0).
        std::string keywords;
        for (const char* t : kTags) keywords += (keywords.empty() ? "" : "; ") + std::string(t);
        const std::string catalog = "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>";
        const std::string info = "<< /Title (Big benchmark document) /Author (Folimo bench) /Keywords (" + keywords +
                                 ") /Producer (folimo bench_pdf_make_big) /Creator (folimo bench_pdf_make_big) "
                                 "/CreationDate (D:20240102030405Z) /ModDate (D:20240102030405Z) >>";
        const std::string objBody = catalog + "\n" + info + "\n";
        const std::string header = "1 0 6 " + std::to_string(catalog.size() + 1) + "\n";
        const std::string objStm = Deflate(header + objBody);
        offset[5] = out.pos();
        out.put("5 0 obj\n<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) +
                " /Filter /FlateDecode /Length " + std::to_string(objStm.size()) + " >>\nstream\n");
        out.put(objStm);
        out.put("\nendstream\nendobj\n");

        // The cross-reference stream, one row per object 0..9.
        offset[9] = out.pos();
        int w2 = 1;
        while (w2 < 8 && (offset[9] >> (8 * w2)) != 0) ++w2;
        std::string rows;
        auto row = [&](int type, std::uint64_t f2, unsigned f3) {
            rows += static_cast<char>(type);
            for (int i = w2 - 1; i >= 0; --i) rows += static_cast<char>((f2 >> (8 * i)) & 0xFF);
            rows += static_cast<char>((f3 >> 8) & 0xFF);
            rows += static_cast<char>(f3 & 0xFF);
        };
        row(0, 0, 65535);  // object 0: head of the free list
        row(2, 5, 0);      // 1: catalog, index 0 in object stream 5
        for (int obj = 2; obj <= 5; ++obj) row(1, offset[obj], 0);
        row(2, 5, 1);  // 6: information dictionary, index 1 in object stream 5
        for (int obj = 7; obj <= 9; ++obj) row(1, offset[obj], 0);
        const std::string xref = Deflate(rows);
        const std::string id = "<6A1B2C3D4E5F60718293A4B5C6D7E8F9>";
        out.put("9 0 obj\n<< /Type /XRef /Size 10 /W [1 " + std::to_string(w2) + " 2] /Root 1 0 R /Info 6 0 R /ID [" +
                id + id + "] /Filter /FlateDecode /Length " + std::to_string(xref.size()) + " >>\nstream\n");
        out.put(xref);
        out.put("\nendstream\nendobj\nstartxref\n" + std::to_string(offset[9]) + "\n%%EOF\n");
        const std::uint64_t total = out.pos();
        out.close();
        std::printf("%s: %llu bytes, image stream %llu bytes\n", argv[1], static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(dataLen));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pdf_make_big: %s\n", e.what());
        return 1;
    }
    return 0;
}
