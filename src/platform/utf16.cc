#include "platform/utf16.h"

#include <bit>
#include <cerrno>
#include <stdexcept>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// ODBC's SQLWCHAR is UTF-16 in the machine's byte order.
constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

iconv_t OpenIconv(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv cannot convert from ") + from + " to " + to);
  }
  return cd;
}

// Runs cd over in_bytes and appends the result to out, which grows as needed.
template <typename Out>
void Convert(iconv_t cd, const char* in_bytes, size_t in_size, Out& out, const char* what) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
  using Unit = typename Out::value_type;
  out.resize(in_size + 4);
  char* in = const_cast<char*>(in_bytes);
  size_t in_left = in_size;
  size_t used = 0;
  while (true) {
    char* dst = reinterpret_cast<char*>(out.data()) + used;
    size_t dst_left = out.size() * sizeof(Unit) - used;
    size_t before = dst_left;
    size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    used += before - dst_left;
    if (rc != static_cast<size_t>(-1)) break;
    if (errno != E2BIG) throw EConvertError(std::string("text is not valid ") + what);
    out.resize(out.size() * 2);
  }
  out.resize(used / sizeof(Unit));
}

}  // namespace

Utf16Codec::Utf16Codec()
    : to_utf16_(OpenIconv(kNativeUtf16, "UTF-8")), to_utf8_(OpenIconv("UTF-8", kNativeUtf16)) {}

Utf16Codec::~Utf16Codec() {
  iconv_close(to_utf16_);
  iconv_close(to_utf8_);
}

std::u16string Utf16Codec::ToUtf16(std::string_view utf8) const {
  std::u16string out;
  if (!utf8.empty()) Convert(to_utf16_, utf8.data(), utf8.size(), out, "UTF-8");
  return out;
}

std::string Utf16Codec::ToUtf8(std::u16string_view utf16) const {
  std::string out;
  if (!utf16.empty()) {
    Convert(to_utf8_, reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2, out, "UTF-16");
  }
  return out;
}

}  // namespace grade_migrate
