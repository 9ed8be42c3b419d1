// The lowest layer of the PDF writer: numbered objects appended to one byte string and the
// cross-reference data. Plain objects (dictionaries, arrays) are packed into compressed object
// streams and the cross-reference table is a compressed stream too (PDF 1.5): a year notebook
// holds thousands of small link annotations, which would otherwise be most of the file.
// Knows nothing about pages or fonts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace pdfgen::pdf {

// A number the way PDF content wants it: at most three decimals, no exponent, no "-0".
void AppendNum(std::string& out, double v);
std::string Num(double v);

// A text string for the document's own records (titles, outline entries): UTF-16BE with a byte
// order mark, written in hexadecimal so no character needs escaping.
std::string TextString(std::string_view utf8);

// Deflates `data` (zlib format, as FlateDecode expects).
base::Result<std::string> Deflate(std::string_view data);

class ObjWriter {
 public:
  ObjWriter();

  // Hands out the next object number (from 1).
  int Reserve() { return next_++; }
  // Writes object `num` whose body is `body` (a dictionary, array or other value; not a
  // stream). It lands in an object stream.
  void Object(int num, std::string_view body);
  // Writes a stream object; `dict` holds the dictionary entries other than /Length (and is
  // written inside << >>). `data` is written as is.
  void Stream(int num, std::string_view dict, std::string_view data);

  // Appends the cross-reference stream and returns the whole file. Fails when a reserved
  // object was never written or a stream cannot be compressed.
  base::Result<std::string> Finish(int root, int info);

 private:
  // Where an object lives: at a byte offset of the file, or inside an object stream.
  struct Entry {
    int type = 0;        // 0 = not written, 1 = at offset, 2 = in object stream
    uint64_t field = 0;  // offset, or the object stream's number
    uint16_t index = 0;  // position inside the object stream
  };
  void Place(int num, Entry e);
  // Writes the pending plain objects as one object stream.
  base::Status Flush();

  std::string out_;
  std::vector<Entry> entries_;  // by object number
  std::vector<std::pair<int, std::string>> pending_;
  size_t pendingBytes_ = 0;
  std::optional<base::Error> err_;
  int next_ = 1;
};

}  // namespace pdfgen::pdf
