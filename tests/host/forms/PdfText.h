// What a PDF written by the report engine shows: the text strings of its
// content streams and its page count, read back without any PDF library.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace formtest {

struct PdfContent {
    int pages = 0;
    // Every string shown (Tj / TJ), in stream order, as UTF-8.
    std::vector<std::string> texts;
    // How many shown strings equal `text`.
    int Count(const std::string& text) const;
    // True when one shown string equals `text`.
    bool Has(const std::string& text) const { return Count(text) > 0; }
    // True when some shown string holds `part`.
    bool Shows(const std::string& part) const;
};

PdfContent ReadPdf(const std::filesystem::path& file);

}  // namespace formtest
