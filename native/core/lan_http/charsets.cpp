/*
 * Turns whole byte strings in older and Unicode encodings into UTF-8 text. The decoders for
 * double-byte sets walk the input with an index, hold the lead bytes of an unfinished sequence in
 * local variables, work out a pointer from the full sequence and look it up in a generated table,
 * while Out collects the result. Malformed input does not fail the call: it becomes U+FFFD, and
 * bytes that may start something of their own are read again by stepping the index back, allowing
 * for the loop's own increment.
 */
#include "lan_http/charsets.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace berthlark::lan_http::charsets {

namespace {

// The output text. A decoder that gives bytes back to its input ("restores" them) steps its
// position back: the restored bytes are always the last ones it read, in their order.
class Out {
 public:
  explicit Out(std::size_t input_size) { grow(input_size + input_size / 2 + 16); }
  void cp(char32_t c) {
    // Four bytes is the longest UTF-8 form, and grow(0) still leaves at least 16 free. For
    // example, 0x20AC takes the three-byte branch and is written as E2 82 AC.
    if (end_ - cur_ < 4) grow(0);
    if (c < 0x80) {
      *cur_++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *cur_++ = static_cast<char>(0xC0 | (c >> 6));
      *cur_++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *cur_++ = static_cast<char>(0xE0 | (c >> 12));
      *cur_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *cur_++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *cur_++ = static_cast<char>(0xF0 | (c >> 18));
      *cur_++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *cur_++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *cur_++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  void error() { cp(0xFFFD); }
  // The bytes must already be valid UTF-8, as they are copied unchecked.
  void bytes(const char* p, std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    std::copy(p, p + n, cur_);
    cur_ += n;
  }
  // Call it once and last: the buffer is moved out and the write pointers no longer belong to it.
  std::string take() {
    s_.resize(static_cast<std::size_t>(cur_ - s_.data()));
    return std::move(s_);
  }

 private:
  // Writes go straight into the string's buffer, sized ahead; take() cuts it to the text.
  void grow(std::size_t at_least) {
    // The offset is taken before the resize, which may move the buffer and leave cur_ and end_
    // dangling until they are set again.
    const std::size_t used = s_.empty() ? 0 : static_cast<std::size_t>(cur_ - s_.data());
    s_.resize(std::max(s_.size() * 2, used + at_least + 16));
    cur_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }
  std::string s_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
};

constexpr bool in(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// The code point of `pointer` in `index`, 0 when it has none (or lies past its end).
template <typename T>
char32_t at(std::span<const T> index, std::size_t pointer) {
  return pointer < index.size() ? static_cast<char32_t>(index[pointer]) : 0;
}

// Copies the run of ASCII bytes starting at `i`, leaving `i` on its last byte.
void ascii_run(std::string_view bytes, std::size_t& i, Out& out) {
  std::size_t j = i + 1;
  while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
  out.bytes(bytes.data() + i, j - i);
  i = j - 1;
}

char32_t gb18030_ranges_code_point(std::uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  auto ranges = tables::gb18030_ranges();
  // upper_bound gives the first range that starts after the pointer, so the one before it holds
  // the pointer; the distance from that range's start is added to its first code point.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), pointer,
                             [](std::uint32_t p, const tables::Range& r) { return p < r.pointer; });
  const tables::Range& r = *(it - 1);  // the first range starts at pointer 0
  return r.code_point + (pointer - r.pointer);
}

}  // namespace

// upper must have 128 entries, for bytes 0x80 to 0xFF; a 0 entry means the byte is unmapped and
// becomes U+FFFD.
std::string single_byte(std::string_view bytes, const char16_t* upper) {
  Out out(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      ascii_run(bytes, i, out);
    } else if (char32_t c = upper[b - 0x80]) {
      out.cp(c);
    } else {
      out.error();
    }
  }
  return out.take();
}

std::string gb18030(std::string_view bytes) {
  Out out(bytes.size());
  const auto index = tables::gb18030();
  unsigned first = 0, second = 0, third = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned b = static_cast<unsigned char>(bytes[i]);
    if (third) {
      if (!in(b, 0x30, 0x39)) {
        // Stepping back three and then the loop's increment land on the second byte: a failure at
        // index 3 resumes at index 1, and only the first byte is lost.
        i -= 3;  // second, third and this byte are read again
        first = second = third = 0;
        out.error();
        continue;
      }
      // The four bytes are digits of a mixed-radix number with 126, 10, 126 and 10 values. 0x90
      // 0x30 0x81 0x30 gives 15 * 12600 = 189000, the first pointer after the gap in
      // gb18030_ranges_code_point.
      std::uint32_t pointer = (first - 0x81) * (10 * 126 * 10) + (second - 0x30) * (10 * 126) +
                              (third - 0x81) * 10 + b - 0x30;
      first = second = third = 0;
      if (char32_t c = gb18030_ranges_code_point(pointer))
        out.cp(c);
      else
        out.error();
    } else if (second) {
      if (in(b, 0x81, 0xFE)) {
        third = b;
        continue;
      }
      i -= 2;  // second and this byte
      first = second = 0;
      out.error();
    } else if (first) {
      if (in(b, 0x30, 0x39)) {
        second = b;
        continue;
      }
      unsigned lead = first;
      first = 0;
      // 0x7F is not a valid second byte, so the offset grows by one past it to keep pointers
      // contiguous: 0x7E gives 62 and 0x80 gives 63.
      unsigned offset = b < 0x7F ? 0x40 : 0x41;
      char32_t c = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFE)) c = at(index, (lead - 0x81) * 190 + (b - offset));
      if (c) {
        out.cp(c);
        continue;
      }
      // An ASCII byte that did not complete the pair is read again, so a bad lead cannot swallow a
      // quote or a bracket. A byte of 0x80 or more is dropped together with the lead.
      if (b < 0x80) --i;
      out.error();
    } else if (b < 0x80) {
      ascii_run(bytes, i, out);
    } else if (b == 0x80) {
      out.cp(0x20AC);
    } else if (b != 0xFF) {
      first = b;
    } else {
      out.error();
    }
  }
  if (first || second || third) out.error();
  return out.take();
}

std::string big5(std::string_view bytes) {
  Out out(bytes.size());
  const auto index = tables::big5();
  unsigned lead = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned b = static_cast<unsigned char>(bytes[i]);
    if (lead) {
      unsigned l = lead;
      lead = 0;
      unsigned offset = b < 0x7F ? 0x40 : 0x62;
      // SIZE_MAX lies past the end of the index, so a bad second byte matches no case below and
      // at() returns 0.
      std::size_t pointer = SIZE_MAX;
      if (in(b, 0x40, 0x7E) || in(b, 0xA1, 0xFE)) pointer = (l - 0x81) * 157 + (b - offset);
      // The four pointers that stand for a letter with a combining mark.
      switch (pointer) {
        // Lead 0x88 with 0x62 gives 7 * 157 + 34 = 1133. The table holds one code point per
        // pointer, so these pairs are written out here.
        case 1133:
          out.cp(0x00CA), out.cp(0x0304);
          continue;
        case 1135:
          out.cp(0x00CA), out.cp(0x030C);
          continue;
        case 1164:
          out.cp(0x00EA), out.cp(0x0304);
          continue;
        case 1166:
          out.cp(0x00EA), out.cp(0x030C);
          continue;
      }
      if (char32_t c = at(index, pointer)) {
        out.cp(c);
        continue;
      }
      if (b < 0x80) --i;
      out.error();
    } else if (b < 0x80) {
      ascii_run(bytes, i, out);
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      out.error();
    }
  }
  if (lead) out.error();
  return out.take();
}

std::string euc_jp(std::string_view bytes) {
  Out out(bytes.size());
  const auto jis0208 = tables::jis0208();
  const auto jis0212 = tables::jis0212();
  unsigned lead = 0;
  bool use_jis0212 = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned b = static_cast<unsigned char>(bytes[i]);
    if (lead == 0x8E && in(b, 0xA1, 0xDF)) {
      lead = 0;
      out.cp(0xFF61 - 0xA1 + b);
    } else if (lead == 0x8F && in(b, 0xA1, 0xFE)) {
      // 0x8F opens a three-byte form. Its second byte becomes the lead, and the flag sends the
      // lookup to the other table.
      use_jis0212 = true;
      lead = b;
    } else if (lead) {
      unsigned l = lead;
      lead = 0;
      char32_t c = 0;
      if (in(l, 0xA1, 0xFE) && in(b, 0xA1, 0xFE)) {
        // 0xA4 0xA2 gives 3 * 94 + 1 = 283. A lead of 0x8E or 0x8F fails the range test above and
        // ends as an error.
        std::size_t pointer = (l - 0xA1) * 94 + b - 0xA1;
        c = use_jis0212 ? at(jis0212, pointer) : at(jis0208, pointer);
      }
      use_jis0212 = false;
      if (c) {
        out.cp(c);
        continue;
      }
      if (b < 0x80) --i;
      out.error();
    } else if (b < 0x80) {
      ascii_run(bytes, i, out);
    } else if (b == 0x8E || b == 0x8F || in(b, 0xA1, 0xFE)) {
      lead = b;
    } else {
      out.error();
    }
  }
  if (lead) out.error();
  return out.take();
}

std::string iso_2022_jp(std::string_view bytes) {
  enum class State { Ascii, Roman, Katakana, LeadByte, TrailByte, EscapeStart, Escape };
  Out out(bytes.size());
  const auto jis0208 = tables::jis0208();
  // state is how the next byte is read; output_state is the character set last chosen, to return
  // to when an escape turns out to be invalid.
  State state = State::Ascii, output_state = State::Ascii;
  unsigned lead = 0;
  bool output = false;  // set by an escape, cleared by what follows it
  // Position bytes.size() is the end of the input, which a state may read more than once;
  // stepping back one re-reads the last byte (or the end), two the escape's second byte too.
  for (std::size_t i = 0;; ++i) {
    const bool end = i == bytes.size();
    const unsigned b = end ? 0 : static_cast<unsigned char>(bytes[i]);
    switch (state) {
      case State::Ascii:
      case State::Roman:
      case State::Katakana:
      case State::LeadByte:
        // The only way out of the loop: at the end of the input the other states step back and
        // change to one of these four.
        if (end) return out.take();
        if (b == 0x1B) {
          state = State::EscapeStart;
          break;
        }
        output = false;
        if (state == State::Ascii && b <= 0x7F && b != 0x0E && b != 0x0F) {
          out.cp(b);
        } else if (state == State::Roman && b <= 0x7F && b != 0x0E && b != 0x0F) {
          out.cp(b == 0x5C ? 0xA5 : b == 0x7E ? 0x203E : b);
        } else if (state == State::Katakana && in(b, 0x21, 0x5F)) {
          out.cp(0xFF61 - 0x21 + b);
        } else if (state == State::LeadByte && in(b, 0x21, 0x7E)) {
          lead = b;
          state = State::TrailByte;
        } else {
          out.error();
        }
        break;
      case State::TrailByte: {
        char32_t c = 0;
        if (end) {
          --i;
          state = State::LeadByte;
        } else if (b == 0x1B) {
          state = State::EscapeStart;
        } else {
          state = State::LeadByte;
          if (in(b, 0x21, 0x7E)) c = at(jis0208, (lead - 0x21) * 94 + b - 0x21);
        }
        if (c)
          out.cp(c);
        else
          out.error();
        break;
      }
      case State::EscapeStart:
        if (!end && (b == 0x24 || b == 0x28)) {
          lead = b;
          state = State::Escape;
          break;
        }
        // The byte after a bare escape is read again as ordinary text in the earlier set; the
        // escape itself becomes U+FFFD.
        --i;
        output = false;
        state = output_state;
        out.error();
        break;
      case State::Escape: {
        const unsigned l = lead;
        lead = 0;
        std::optional<State> next;
        if (!end && l == 0x28 && b == 0x42) next = State::Ascii;
        if (!end && l == 0x28 && b == 0x4A) next = State::Roman;
        if (!end && l == 0x28 && b == 0x49) next = State::Katakana;
        if (!end && l == 0x24 && (b == 0x40 || b == 0x42)) next = State::LeadByte;
        if (next) {
          state = output_state = *next;
          if (output) out.error();  // two escapes with nothing between them
          output = true;
          break;
        }
        // Resumes at the 0x24 or 0x28 after the escape, which is then plain input.
        i -= 2;
        output = false;
        state = output_state;
        out.error();
        break;
      }
    }
  }
}

std::string shift_jis(std::string_view bytes) {
  Out out(bytes.size());
  const auto index = tables::jis0208();
  unsigned lead = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned b = static_cast<unsigned char>(bytes[i]);
    if (lead) {
      unsigned l = lead;
      lead = 0;
      unsigned offset = b < 0x7F ? 0x40 : 0x41;
      unsigned lead_offset = l < 0xA0 ? 0x81 : 0xC1;
      char32_t c = 0;
      if (in(b, 0x40, 0x7E) || in(b, 0x80, 0xFC)) {
        // 0x82 0xA0 gives 188 + 95 = 283, the same pointer as 0xA4 0xA2 in euc_jp, and 0xF0 0x40
        // gives 47 * 188 = 8836, which maps to U+E000.
        std::size_t pointer = (l - lead_offset) * 188 + b - offset;
        // The user-defined area maps to the Private Use Area.
        c = in(pointer, 8836, 10715) ? 0xE000 - 8836 + pointer : at(index, pointer);
      }
      if (c) {
        out.cp(c);
        continue;
      }
      if (b < 0x80) --i;
      out.error();
    } else if (b < 0x80) {
      ascii_run(bytes, i, out);
    } else if (b == 0x80) {
      out.cp(0x80);
    } else if (in(b, 0xA1, 0xDF)) {
      out.cp(0xFF61 - 0xA1 + b);
    } else if (in(b, 0x81, 0x9F) || in(b, 0xE0, 0xFC)) {
      lead = b;
    } else {
      out.error();
    }
  }
  if (lead) out.error();
  return out.take();
}

std::string euc_kr(std::string_view bytes) {
  Out out(bytes.size());
  const auto index = tables::euc_kr();
  unsigned lead = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned b = static_cast<unsigned char>(bytes[i]);
    if (lead) {
      unsigned l = lead;
      lead = 0;
      // Second bytes form one span of 190, so no split offset is needed: 0xB0 0xA1 gives 47 * 190
      // + 96 = 9026. Unassigned positions hold 0 in the table.
      char32_t c = in(b, 0x41, 0xFE) ? at(index, (l - 0x81) * 190 + (b - 0x41)) : 0;
      if (c) {
        out.cp(c);
        continue;
      }
      if (b < 0x80) --i;
      out.error();
    } else if (b < 0x80) {
      ascii_run(bytes, i, out);
    } else if (in(b, 0x81, 0xFE)) {
      lead = b;
    } else {
      out.error();
    }
  }
  if (lead) out.error();
  return out.take();
}

std::string utf16(std::string_view bytes, bool big_endian) {
  Out out(bytes.size());
  unsigned lead_surrogate = 0;
  std::size_t i = 0;
  // A byte order mark is not removed here; it comes out as U+FEFF.
  for (; i + 1 < bytes.size(); i += 2) {
    unsigned b0 = static_cast<unsigned char>(bytes[i]),
             b1 = static_cast<unsigned char>(bytes[i + 1]);
    unsigned unit = big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
    if (lead_surrogate) {
      unsigned l = lead_surrogate;
      lead_surrogate = 0;
      if (in(unit, 0xDC00, 0xDFFF)) {
        // Each surrogate carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        out.cp(0x10000 + ((l - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      out.error();  // the unit is read again
      i -= 2;
      continue;
    }
    if (in(unit, 0xD800, 0xDBFF))
      lead_surrogate = unit;
    else if (in(unit, 0xDC00, 0xDFFF))
      out.error();
    else
      out.cp(unit);
  }
  // An odd last byte and an unpaired lead surrogate before it share one U+FFFD.
  if (lead_surrogate || i < bytes.size()) out.error();
  return out.take();
}

std::string utf8(std::string_view bytes) {
  Out out(bytes.size());
  std::size_t needed = 0, seen = 0, start = 0;
  // The allowed range for the next continuation byte. Some first bytes narrow it: 0xE0 and 0xF0 to
  // refuse overlong forms, 0xED to refuse surrogates and 0xF4 to stay within U+10FFFF.
  unsigned lower = 0x80, upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (b < 0x80) {
        ascii_run(bytes, i, out);
      } else if (in(b, 0xC2, 0xDF)) {
        needed = 1;
      } else if (in(b, 0xE0, 0xEF)) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
      } else if (in(b, 0xF0, 0xF4)) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        out.error();
      }
      start = i;
      continue;
    }
    if (b < lower || b > upper) {
      // The bad subpart ends before this byte, which is read again.
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      out.error();
      // 0xE2 0x82 0x41 gives one U+FFFD for the first two bytes and then the letter A.
      --i;
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      out.bytes(bytes.data() + start, i - start + 1);
      needed = seen = 0;
    }
  }
  if (needed != 0) out.error();
  return out.take();
}

std::string x_user_defined(std::string_view bytes) {
  Out out(bytes.size());
  // Bytes 0x80 to 0xFF map to U+F780 to U+F7FF, so the original byte can be recovered from the
  // text.
  for (unsigned char c : bytes) out.cp(c < 0x80 ? c : 0xF780 + (c - 0x80));
  return out.take();
}

// Non-empty input, whatever its length, gives a single U+FFFD.
std::string replacement(std::string_view bytes) {
  return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
}

}  // namespace berthlark::lan_http::charsets
