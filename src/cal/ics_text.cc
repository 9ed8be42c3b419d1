// Lines, property lines, escapes and durations of iCalendar text.

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "cal/ics_internal.h"

namespace cal {
namespace detail {

Unfolder::Unfolder(std::string_view text) : text_(text) {
  if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
}

// CR LF, a lone CR and a lone LF all end a line; empty lines are skipped.
bool Unfolder::Physical(std::string_view text, size_t& pos, std::string_view& line) {
  const char* data = text.data();
  const size_t n = text.size();
  while (pos < n) {
    const size_t start = pos;
    // memchr is vectorised: find the LF, then any CR before it (CR LF or a lone CR).
    const void* lf = std::memchr(data + start, '\n', n - start);
    size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : n;
    const void* cr = std::memchr(data + start, '\r', end - start);
    if (cr) {
      size_t at = static_cast<size_t>(static_cast<const char*>(cr) - data);
      pos = (at + 1 == end && lf) ? end + 1 : at + 1;
      end = at;
    } else {
      pos = lf ? end + 1 : n;
    }
    if (end > start) {
      line = std::string_view(data + start, end - start);
      return true;
    }
  }
  return false;
}

bool Unfolder::NextLine() {
  // A line joined from a huge folded value does not keep its buffer for the rest of the feed.
  if (buf_.capacity() > (size_t{1} << 20)) buf_ = std::string();
  if (hasPending_) {
    first_ = pending_;
    hasPending_ = false;
  } else if (!Physical(text_, pos_, first_)) {
    return false;
  }
  foldStart_ = foldEnd_ = pos_;
  std::string_view p;
  size_t before = pos_;
  while (Physical(text_, pos_, p)) {
    if (p[0] != ' ' && p[0] != '\t') {
      pending_ = p;
      hasPending_ = true;
      break;
    }
    before = pos_;
  }
  foldEnd_ = before;
  return true;
}

std::string_view Unfolder::Full(size_t limit) {
  if (!Folded()) return first_;
  std::string_view region = text_.substr(foldStart_, foldEnd_ - foldStart_);
  buf_.clear();
  buf_.reserve(std::min(limit, first_.size() + region.size()));
  buf_.assign(first_);
  size_t at = 0;
  std::string_view p;
  while (buf_.size() < limit && Physical(region, at, p)) buf_.append(p.substr(1));
  return buf_;
}

bool Unfolder::Next(std::string_view& line) {
  if (!NextLine()) return false;
  line = Full();
  return true;
}

PropView CutProp(std::string_view line) {
  PropView v;
  bool quoted = false;
  size_t colon = std::string_view::npos;
  size_t openedAt = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      if (quoted) openedAt = i;
    } else if (c == ':' && !quoted) {
      colon = i;
      break;
    }
  }
  // A quote never closed swallowed the colon (DTSTART;TZID="W. Europe Standard
  // Time:20240101T090000): the first colon after it is the one the writer meant.
  if (colon == std::string_view::npos && quoted) colon = line.find(':', openedAt);
  std::string_view head = line;
  if (colon != std::string_view::npos) {
    head = line.substr(0, colon);
    v.value = line.substr(colon + 1);
    v.hasColon = true;
  }
  size_t semi = head.find(';');
  if (!v.hasColon) semi = std::string_view::npos;  // no colon: the whole line is the name
  v.name = head.substr(0, semi);
  if (semi != std::string_view::npos) v.params = head.substr(semi);
  return v;
}

Params ParseParams(std::string_view params) {
  Params out;
  ForEachParam(params, [&](std::string_view n, std::string_view val) {
    out[base::AsciiStrToUpper(n)] = std::string(val);
  });
  return out;
}

}  // namespace detail

std::vector<std::string> unfold(std::string_view text) {
  std::vector<std::string> out;
  detail::Unfolder u(text);
  std::string_view line;
  while (u.Next(line)) out.emplace_back(line);
  return out;
}

Prop splitProp(std::string_view line) {
  detail::PropView v = detail::CutProp(line);
  Prop p;
  p.name = base::AsciiStrToUpper(v.name);
  p.params = detail::ParseParams(v.params);
  p.value.assign(v.value);
  return p;
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char n = text[i + 1];
      if (n == 'n' || n == 'N') {
        out += ' ';
        ++i;
        continue;
      }
      if (n == ',' || n == ';' || n == '\\') {
        out += n;
        ++i;
        continue;
      }
    }
    out += c;
  }
  std::string_view t = base::StripAsciiWhitespace(out);
  if (t.size() == out.size()) return out;
  return std::string(t);
}

base::Result<absl::Duration> parseDuration(std::string_view text) {
  bool negative = text.starts_with('-');
  while (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  auto bad = [&] {
    return base::Error(fmt::format("bad duration \"{}\"", text), base::Code::kInvalid);
  };
  if (!text.starts_with('P')) return bad();
  absl::Duration d;
  int64_t pending = 0;
  bool timePart = false;
  for (char c : text.substr(1)) {
    if (c >= '0' && c <= '9') {
      // Saturate rather than overflow: absurd lengths stay absurd but defined.
      if (pending < int64_t{1} << 40) pending = pending * 10 + (c - '0');
      continue;
    }
    switch (c) {
      case 'T': timePart = true; continue;
      case 'W': d += absl::Hours(24 * 7) * pending; break;
      case 'D': d += absl::Hours(24) * pending; break;
      case 'H':
        if (!timePart) return bad();
        d += absl::Hours(pending);
        break;
      case 'M':
        if (!timePart) return bad();
        d += absl::Minutes(pending);
        break;
      case 'S':
        if (!timePart) return bad();
        d += absl::Seconds(pending);
        break;
      default: return bad();
    }
    pending = 0;
  }
  return negative ? -d : d;
}

}  // namespace cal
