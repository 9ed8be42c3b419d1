#include "pdfgen/pdf_objects.h"

#include <cmath>

#include <fmt/format.h>
#include <zlib.h>

#include "pdfgen/utf8.h"

namespace pdfgen::pdf {

void AppendNum(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  long long scaled = std::llround(v * 1000);
  if (scaled == 0) {
    out.push_back('0');
    return;
  }
  if (scaled < 0) {
    out.push_back('-');
    scaled = -scaled;
  }
  long long whole = scaled / 1000, frac = scaled % 1000;
  fmt::format_to(std::back_inserter(out), "{}", whole);
  if (frac != 0) {
    char digits[4] = {static_cast<char>('0' + frac / 100), static_cast<char>('0' + frac / 10 % 10),
                      static_cast<char>('0' + frac % 10), 0};
    int n = 3;
    while (n > 0 && digits[n - 1] == '0') --n;
    out.push_back('.');
    out.append(digits, n);
  }
}

std::string Num(double v) {
  std::string s;
  AppendNum(s, v);
  return s;
}

std::string TextString(std::string_view utf8) {
  std::string out = "<FEFF";
  for (char32_t c : detail::DecodeUTF8(utf8)) {
    if (c >= 0x10000) {
      char32_t v = c - 0x10000;
      fmt::format_to(std::back_inserter(out), "{:04X}{:04X}", 0xD800 + (v >> 10),
                     0xDC00 + (v & 0x3FF));
    } else {
      fmt::format_to(std::back_inserter(out), "{:04X}", static_cast<unsigned>(c));
    }
  }
  out.push_back('>');
  return out;
}

base::Result<std::string> Deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                     Z_DEFAULT_COMPRESSION);
  if (rc != Z_OK) return base::Error(fmt::format("pdf: compressing a stream failed ({})", rc));
  out.resize(size);
  return out;
}

ObjWriter::ObjWriter() {
  // The binary comment tells transfer tools that the file is not text.
  out_ = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  offsets_.push_back(0);
}

void ObjWriter::Object(int num, std::string_view body) {
  if (offsets_.size() <= static_cast<size_t>(num)) offsets_.resize(num + 1, 0);
  offsets_[num] = out_.size();
  fmt::format_to(std::back_inserter(out_), "{} 0 obj\n", num);
  out_.append(body);
  out_.append("\nendobj\n");
}

void ObjWriter::Stream(int num, std::string_view dict, std::string_view data) {
  if (offsets_.size() <= static_cast<size_t>(num)) offsets_.resize(num + 1, 0);
  offsets_[num] = out_.size();
  fmt::format_to(std::back_inserter(out_), "{} 0 obj\n<< {} /Length {} >>\nstream\n", num, dict,
                 data.size());
  out_.append(data);
  out_.append("\nendstream\nendobj\n");
}

base::Result<std::string> ObjWriter::Finish(int root, int info) {
  int size = next_;
  if (offsets_.size() < static_cast<size_t>(size)) offsets_.resize(size, 0);
  for (int i = 1; i < size; ++i) {
    if (offsets_[i] == 0) return base::Error(fmt::format("pdf: object {} was never written", i));
  }
  size_t xref = out_.size();
  fmt::format_to(std::back_inserter(out_), "xref\n0 {}\n0000000000 65535 f \n", size);
  for (int i = 1; i < size; ++i) fmt::format_to(std::back_inserter(out_), "{:010} 00000 n \n", offsets_[i]);
  fmt::format_to(std::back_inserter(out_),
                 "trailer\n<< /Size {} /Root {} 0 R /Info {} 0 R >>\nstartxref\n{}\n%%EOF\n", size,
                 root, info, xref);
  return std::move(out_);
}

}  // namespace pdfgen::pdf
