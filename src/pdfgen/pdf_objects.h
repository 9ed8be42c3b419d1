// The lowest layer of the PDF writer: numbered objects appended to one byte string, the
// cross-reference table and the trailer. Knows nothing about pages or fonts.
#pragma once

#include <string>
#include <string_view>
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
  // Writes object `num` whose body is `body` (a dictionary, array or other value).
  void Object(int num, std::string_view body);
  // Writes a stream object; `dict` holds the dictionary entries other than /Length (and is
  // written inside << >>). `data` is written as is.
  void Stream(int num, std::string_view dict, std::string_view data);

  // Appends the cross-reference table and the trailer and returns the whole file. Fails when a
  // reserved object was never written.
  base::Result<std::string> Finish(int root, int info);

 private:
  std::string out_;
  std::vector<size_t> offsets_;  // by object number; 0 = not written
  int next_ = 1;
};

}  // namespace pdfgen::pdf
