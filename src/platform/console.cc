#include "platform/console.h"

#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

const iconv_t kInvalidIconv = reinterpret_cast<iconv_t>(-1);

bool IsUtf8(const std::string& codeset) {
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0;
}

// The length of the UTF-8 sequence (valid or not) that starts text: its first
// byte and the continuation bytes after it, at most 4.
size_t SequenceLength(std::string_view text) {
  size_t length = 1;
  while (length < text.size() && length < 4 &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    ++length;
  }
  return length;
}

}  // namespace

void Console::IconvCloser::operator()(iconv_t descriptor) const { iconv_close(descriptor); }

Console::Console(int fd) : fd_(fd) {}

Console::Console(int fd, std::string codeset) : Console(fd) { codeset_ = std::move(codeset); }

Console::~Console() = default;

void Console::WriteLine(std::string_view utf8_text) {
  if (!converter_chosen_) ChooseConverter();
  AppendConverted(utf8_text);
  line_ += "\r\n";
  WriteOut();
}

void Console::ChooseConverter() {
  converter_chosen_ = true;
  const std::string codeset = codeset_.empty() ? nl_langinfo(CODESET) : codeset_;
  if (IsUtf8(codeset)) return;
  const iconv_t descriptor = iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8");
  if (descriptor != kInvalidIconv) converter_.reset(descriptor);
}

void Console::AppendConverted(std::string_view text) {
  if (!converter_) {
    line_ += text;
    return;
  }
  // iconv takes a non-const input pointer but does not write through it.
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  size_t room = text.size() + 16;
  while (in_left > 0) {
    const size_t start = line_.size();
    line_.resize(start + room);
    char* out = line_.data() + start;
    size_t out_left = room;
    const bool converted = iconv(converter_.get(), &in, &in_left, &out, &out_left) != size_t(-1);
    const int error = errno;
    line_.resize(line_.size() - out_left);
    if (converted) continue;
    if (error == E2BIG) {
      room *= 2;
      continue;
    }
    // A character the set lacks even transliterated (EILSEQ), bytes that
    // are not UTF-8, or a sequence cut off at the end (EINVAL).
    line_ += '?';
    const size_t skipped = SequenceLength(std::string_view(in, in_left));
    in += skipped;
    in_left -= skipped;
  }
}

void Console::WriteOut() {
  size_t written = 0;
  int error = 0;
  while (written < line_.size() && error == 0) {
    const ssize_t count = write(fd_, line_.data() + written, line_.size() - written);
    if (count >= 0) {
      written += static_cast<size_t>(count);
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  line_.clear();
  if (error != 0) throw EInOutError(error);
}

}  // namespace grade_migrate
