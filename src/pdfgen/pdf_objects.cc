/*
 * Formats numbers and text strings the way PDF content wants them, deflates data with zlib, and
 * implements ObjWriter, which appends numbered objects to one output string. Plain objects wait in
 * pending_ until 200 of them or 64 KiB have gathered, and Flush then packs them into one
 * compressed object stream; stream objects go straight to the output. Each write records in
 * entries_ where the object lives. Finish flushes the rest, checks every reserved number was
 * written and appends the cross-reference stream, so it must be the last call.
 */
#include "pdfgen/pdf_objects.h"

#include <cmath>

#include <fmt/format.h>
#include <zlib.h>

#include "base/utf8.h"

namespace pdfgen::pdf {

void AppendNum(std::string& out, double v) {
  // NaN and infinities would make invalid operands, so they are written as 0.
  if (!std::isfinite(v)) v = 0;
  // Rounding to thousandths first means anything that rounds to zero prints as "0", never "-0";
  // e.g. -0.0004 gives scaled 0.
  long long scaled = std::llround(v * 1000);
  if (scaled == 0) {
    out.push_back('0');
    return;
  }
  if (scaled < 0) {
    out.push_back('-');
    scaled = -scaled;
  }
  // For 1.25: scaled 1250, whole 1, frac 250; the digits "250" lose trailing zeros and print as
  // "1.25". For -2.5 the sign is written first and 2500 gives "2.5".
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
  for (char32_t c : base::DecodeUTF8(utf8)) {
    // Characters beyond the BMP become a UTF-16 surrogate pair; e.g. U+1F600 gives v = 0xF600,
    // written as D83DDE00.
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
  // compressBound gives the worst-case output size. compress2 lowers `size` to the bytes actually
  // produced, and the string is cut to that afterwards.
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
}

void ObjWriter::Place(int num, Entry e) {
  // Growing the table leaves skipped numbers at type 0, which Finish reports as never written.
  if (entries_.size() <= static_cast<size_t>(num)) entries_.resize(num + 1);
  entries_[num] = e;
}

void ObjWriter::Object(int num, std::string_view body) {
  pending_.emplace_back(num, std::string(body));
  pendingBytes_ += body.size();
  // Bounded streams keep a reader's work per lookup small.
  if (pending_.size() >= 200 || pendingBytes_ >= (1 << 16)) {
    // Object has no way to return an error, so the first Flush failure is kept and returned by
    // Finish.
    if (auto st = Flush(); !st && !err_) err_ = st.error();
  }
}

base::Status ObjWriter::Flush() {
  if (pending_.empty()) return base::Ok();
  // The stream takes a fresh number, reserved after its members, so it is itself a normal offset
  // object.
  int num = Reserve();
  std::string header, body;
  for (size_t i = 0; i < pending_.size(); ++i) {
    // The header lists "number offset" pairs; offsets count from the first byte after the header,
    // which /First gives. The newline after each body is counted in the next offset.
    fmt::format_to(std::back_inserter(header), "{} {} ", pending_[i].first, body.size());
    body += pending_[i].second;
    body += '\n';
    Place(pending_[i].first, Entry{2, static_cast<uint64_t>(num), static_cast<uint16_t>(i)});
  }
  size_t n = pending_.size();
  pending_.clear();
  pendingBytes_ = 0;
  auto packed = Deflate(header + body);
  if (!packed) return packed.error();
  Stream(num, fmt::format("/Type /ObjStm /N {} /First {} /Filter /FlateDecode", n, header.size()),
         *packed);
  return base::Ok();
}

void ObjWriter::Stream(int num, std::string_view dict, std::string_view data) {
  // The offset recorded is where "num 0 obj" starts.
  Place(num, Entry{1, out_.size(), 0});
  fmt::format_to(std::back_inserter(out_), "{} 0 obj\n<< {} /Length {} >>\nstream\n", num, dict,
                 data.size());
  out_.append(data);
  out_.append("\nendstream\nendobj\n");
}

base::Result<std::string> ObjWriter::Finish(int root, int info) {
  if (auto st = Flush(); !st) return st.error();
  if (err_) return *err_;
  int xref = Reserve();
  int size = next_;
  // Placing the xref object first grows entries_ to xref + 1, so the check below can index every
  // lower number.
  Place(xref, Entry{1, out_.size(), 0});
  for (int i = 1; i < xref; ++i) {
    if (entries_[i].type == 0)
      return base::Error(fmt::format("pdf: object {} was never written", i));
  }
  // Rows of 1 + 4 + 2 bytes: type, offset or object stream, generation or index.
  std::string rows;
  auto row = [&rows](int type, uint64_t field, uint16_t index) {
    rows.push_back(static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8)
      rows.push_back(static_cast<char>((field >> shift) & 0xFF));
    rows.push_back(static_cast<char>(index >> 8));
    rows.push_back(static_cast<char>(index & 0xFF));
  };
  // Object 0 is the head of the free list, with generation 65535.
  row(0, 0, 0xFFFF);
  // Offsets and stream numbers are written big-endian in 4 bytes, matching /W [1 4 2].
  for (int i = 1; i < size; ++i) row(entries_[i].type, entries_[i].field, entries_[i].index);
  auto packed = Deflate(rows);
  if (!packed) return packed.error();
  size_t at = out_.size();
  fmt::format_to(std::back_inserter(out_),
                 "{} 0 obj\n<< /Type /XRef /Size {} /W [1 4 2] /Root {} 0 R /Info {} 0 R "
                 "/Filter /FlateDecode /Length {} >>\nstream\n",
                 xref, size, root, info, packed->size());
  out_.append(*packed);
  // startxref points at the cross-reference stream object itself.
  fmt::format_to(std::back_inserter(out_), "\nendstream\nendobj\nstartxref\n{}\n%%EOF\n", at);
  // Moving out_ leaves the writer empty, so Finish gives the file once.
  return std::move(out_);
}

}  // namespace pdfgen::pdf
