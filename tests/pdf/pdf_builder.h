#pragma once
// Builds small PDF files for the tests, with correct offsets unless a test spoils them on
// purpose: objects, streams (optionally Flate-compressed), object streams, classic
// cross-reference tables and cross-reference streams, and incremental updates.
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace folimo::test {

inline std::string Deflate(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

class PdfBuilder {
public:
    explicit PdfBuilder(std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : out_(std::move(header)) {}

    // "n 0 obj <body> endobj"; returns the object's offset.
    std::int64_t obj(int n, const std::string& body) {
        const auto at = static_cast<std::int64_t>(out_.size());
        plain_[n] = at;
        out_ += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
        return at;
    }
    // A stream object; `dict` holds the entries besides /Length (and /Filter when compressed).
    std::int64_t stream(int n, const std::string& dict, const std::string& data, bool compress = false) {
        const std::string bytes = compress ? Deflate(data) : data;
        return obj(n, "<< /Length " + std::to_string(bytes.size()) + (compress ? " /Filter /FlateDecode " : " ") +
                          dict + " >>\nstream\n" + bytes + "\nendstream");
    }
    // An object stream holding the given objects (number, text).
    void objStream(int n, const std::vector<std::pair<int, std::string>>& objects, bool compress = true) {
        std::string header, body;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            header += std::to_string(objects[i].first) + " " + std::to_string(body.size()) + " ";
            body += objects[i].second + "\n";
            inStream_[objects[i].first] = {n, static_cast<int>(i)};
        }
        stream(n, "/Type /ObjStm /N " + std::to_string(objects.size()) + " /First " + std::to_string(header.size()),
               header + body, compress);
    }
    void raw(const std::string& text) { out_ += text; }

    // A classic table of the objects added since the last section, its trailer, startxref.
    std::int64_t classic(const std::string& trailerEntries) {
        const auto at = static_cast<std::int64_t>(out_.size());
        out_ += "xref\n";
        if (first_) out_ += "0 1\n0000000000 65535 f \n";
        for (const auto& [n, offset] : plain_) {
            char line[32];
            std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offset));
            out_ += std::to_string(n) + " 1\n" + line;
        }
        out_ += "trailer\n<< " + trailerEntries + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        finish();
        return at;
    }
    // A cross-reference stream (object n) of the objects added since the last section.
    std::int64_t xrefStream(int n, const std::string& dictEntries, bool compress = true) {
        const auto at = static_cast<std::int64_t>(out_.size());
        plain_[n] = at;
        std::string rows, index;
        const auto row = [&](int type, std::uint32_t f2, std::uint16_t f3) {
            rows += static_cast<char>(type);
            for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((f2 >> s) & 0xFF);
            rows += static_cast<char>(f3 >> 8);
            rows += static_cast<char>(f3 & 0xFF);
        };
        std::map<int, std::pair<int, std::uint32_t>> all;  // number -> (type, field)
        for (const auto& [num, offset] : plain_) all[num] = {1, static_cast<std::uint32_t>(offset)};
        for (const auto& [num, where] : inStream_) all[num] = {2, static_cast<std::uint32_t>(where.first)};
        for (const auto& [num, entry] : all) {
            index += std::to_string(num) + " 1 ";
            row(entry.first, entry.second, entry.first == 2 ? static_cast<std::uint16_t>(inStream_[num].second) : 0);
        }
        const std::string data = compress ? Deflate(rows) : rows;
        out_ += std::to_string(n) + " 0 obj\n<< /Type /XRef /W [1 4 2] /Index [" + index + "] /Length " +
                std::to_string(data.size()) + (compress ? " /Filter /FlateDecode " : " ") + dictEntries +
                " >>\nstream\n" + data + "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        finish();
        return at;
    }

    const std::string& str() const { return out_; }
    std::string& bytes() { return out_; }

private:
    void finish() {
        plain_.clear();
        inStream_.clear();
        first_ = false;
    }

    std::string out_;
    std::map<int, std::int64_t> plain_;
    std::map<int, std::pair<int, int>> inStream_;  // number -> (stream, index)
    bool first_ = true;
};

// An XMP packet with the given rdf:Description content.
inline std::string XmpPacket(const std::string& description, const std::string& extraNamespaces = "") {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" " +
           extraNamespaces + ">\n" + description + "\n</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// A document of one page that shows an image: catalog 1, pages 2, the page's content stream 4,
// the image 5, the page 6, viewer preferences 7 and, when the trailer names one, an information
// dictionary 3. The catalog carries `catalogExtra` (a /Metadata entry, say) besides entries of
// every kind, some indirect. Packed puts catalog, page, information dictionary and viewer
// preferences into an object stream under a cross-reference stream.
enum class Layout { Classic, Packed };
inline std::string OnePageDocument(Layout layout, const std::string& catalogExtra,
                                   const std::string& trailerInfo = "3 0 R") {
    const std::string catalog =
        "<< /Type /Catalog /Pages 2 0 R /Lang (de-CH) /PageMode /UseNone "
        "/OpenAction [6 0 R /Fit] /ViewerPreferences 7 0 R " +
        catalogExtra + " >>";
    const std::string info = "<< /Title (One page) /Producer (Builder \\(test\\)) >>";
    const std::string page =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R "
        "/Resources << /XObject << /Im1 5 0 R >> >> >>";
    const std::string preferences = "<< /DisplayDocTitle true >>";
    PdfBuilder b;
    b.obj(2, "<< /Type /Pages /Kids [6 0 R] /Count 1 >>");
    b.stream(4, "", "q 50 0 0 50 25 25 cm /Im1 Do Q");
    b.stream(5, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             "\x20\xE0");
    const std::string trailer = "/Root 1 0 R" + (trailerInfo.empty() ? "" : " /Info " + trailerInfo);
    if (layout == Layout::Packed) {
        b.objStream(10, {{1, catalog}, {3, info}, {6, page}, {7, preferences}});
        b.xrefStream(11, "/Size 12 " + trailer);
    } else {
        b.obj(1, catalog);
        b.obj(3, info);
        b.obj(6, page);
        b.obj(7, preferences);
        b.classic("/Size 8 " + trailer);
    }
    return b.str();
}

inline std::string Subjects(const std::vector<std::string>& items) {
    std::string s = "<dc:subject><rdf:Bag>";
    for (const auto& i : items) s += "<rdf:li>" + i + "</rdf:li>";
    return s + "</rdf:Bag></dc:subject>";
}

}  // namespace folimo::test
