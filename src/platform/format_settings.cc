#include "platform/format_settings.h"

#include <langinfo.h>

#include <optional>

namespace grade_migrate {
namespace {

// How deep %X, %x and %r may refer to the locale's other formats; bounds a
// locale whose formats refer to each other.
constexpr int kExpansionDepth = 2;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when text is exactly one UTF-8 character.
bool IsOneCharacter(std::string_view text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return text.size() == length;
}

std::string ExpandFormat(std::string_view format, const LocaleFormats& formats, int depth);

// The fields that one conversion stands for, as plain two-character
// conversions.
std::string ExpandConversion(char conversion, const LocaleFormats& formats, int depth) {
  switch (conversion) {
    case 'T':
      return "%H:%M:%S";
    case 'R':
      return "%H:%M";
    case 'D':
      return "%m/%d/%y";
    case 'F':
      return "%Y-%m-%d";
    case 'r':
      if (depth == 0 || formats.time_format_ampm.empty()) return "%I:%M:%S %p";
      return ExpandFormat(formats.time_format_ampm, formats, depth - 1);
    case 'X':
      if (depth == 0) return "%H:%M:%S";
      return ExpandFormat(formats.time_format, formats, depth - 1);
    case 'x':
      if (depth == 0) return "%m/%d/%y";
      return ExpandFormat(formats.date_format, formats, depth - 1);
    default:
      return std::string{'%', conversion};
  }
}

// The format with composite conversions replaced by their fields and the
// GNU flags, widths and E/O modifiers dropped, so that every conversion is
// "%" and one letter.
std::string ExpandFormat(std::string_view format, const LocaleFormats& formats, int depth) {
  std::string expanded;
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] != '%') {
      expanded += format[i++];
      continue;
    }
    ++i;
    while (i < format.size() &&
           (std::string_view("_-0^#EO").find(format[i]) != std::string_view::npos ||
            IsDigit(format[i]))) {
      ++i;
    }
    if (i == format.size()) break;
    expanded += ExpandConversion(format[i++], formats, depth);
  }
  return expanded;
}

// Calls visit(letter, literal_after) for each conversion of an expanded
// format; literal_after is the text up to the next conversion.
template <typename Visit>
void ForEachConversion(std::string_view format, Visit visit) {
  size_t i = format.find('%');
  while (i != std::string_view::npos && i + 1 < format.size()) {
    const char letter = format[i + 1];
    const size_t next = format.find('%', i + 2);
    visit(letter, format.substr(i + 2, next == std::string_view::npos ? next : next - i - 2));
    i = next;
  }
}

std::string TimeSeparatorOf(std::string_view time_format) {
  std::optional<std::string_view> after_hour;
  ForEachConversion(time_format, [&](char letter, std::string_view literal) {
    if (!after_hour && std::string_view("HIkl").find(letter) != std::string_view::npos) {
      after_hour = literal;
    }
  });
  if (after_hour && (after_hour->empty() || IsOneCharacter(*after_hour))) {
    return std::string(*after_hour);
  }
  return ":";
}

// Sets the order and separator from the date format; leaves the C locale's
// when the format lacks a day, a month or a year.
void ReadDateFormat(std::string_view date_format, FormatSettings& settings) {
  std::string order;  // "d", "m" and "y" in the order they appear
  std::string_view first_separator;
  ForEachConversion(date_format, [&](char letter, std::string_view literal) {
    char field = 0;
    if (letter == 'd' || letter == 'e') field = 'd';
    if (letter == 'm' || letter == 'b' || letter == 'B' || letter == 'h') field = 'm';
    if (letter == 'y' || letter == 'Y') field = 'y';
    if (field == 0 || order.find(field) != std::string::npos) return;
    if (order.empty()) first_separator = literal;
    order += field;
  });
  if (order.size() != 3) return;
  if (order[0] == 'y') {
    settings.date_order = DateOrder::kYearMonthDay;
  } else if (order.find('d') < order.find('m')) {
    settings.date_order = DateOrder::kDayMonthYear;
  } else {
    settings.date_order = DateOrder::kMonthDayYear;
  }
  if (IsOneCharacter(first_separator)) settings.date_separator = std::string(first_separator);
}

}  // namespace

bool FormatSettings::UsesTwelveHourClock() const {
  bool twelve_hour = false;
  ForEachConversion(time_format, [&](char letter, std::string_view) {
    twelve_hour = twelve_hour || letter == 'I' || letter == 'l';
  });
  return twelve_hour;
}

FormatSettings DeriveFormatSettings(const LocaleFormats& formats) {
  FormatSettings settings;
  settings.time_format = ExpandFormat(formats.time_format, formats, kExpansionDepth);
  settings.time_separator = TimeSeparatorOf(settings.time_format);
  ReadDateFormat(ExpandFormat(formats.date_format, formats, kExpansionDepth), settings);
  if (!formats.am.empty()) settings.am_symbol = formats.am;
  if (!formats.pm.empty()) settings.pm_symbol = formats.pm;
  return settings;
}

FormatSettings ReadFormatSettings() {
  return DeriveFormatSettings(LocaleFormats{nl_langinfo(D_FMT), nl_langinfo(T_FMT),
                                            nl_langinfo(T_FMT_AMPM), nl_langinfo(AM_STR),
                                            nl_langinfo(PM_STR)});
}

}  // namespace grade_migrate
