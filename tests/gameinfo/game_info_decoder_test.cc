/*
 * Checks how one player's entry is read from a JSON text: rank r selects item r - 1 of the
 * top-level playerlist, whose elements are nickname, score, a third value and id. Tables of cases
 * hold either the expected entry or the expected exception class and message. The tables for whole
 * entries and for failures run through both DecodeGameInfo and a GameInfoDecoder that has already
 * seen the text, while the score and nickname tables use DecodeGameInfo alone. Sequence tests then
 * feed one decoder many rows and compare each with a fresh decoding, since what a decoder keeps
 * between calls must not change a result.
 */
#include "gameinfo/game_info_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

using std::string_literals::operator""s;

// A game information with one player item per given item text.
std::string GameInfo(const std::vector<std::string>& items) {
  // This prefix is 26 characters long, which matters to failure cases that expect a column. In
  // BadOtherItem the first item takes columns 27 to 37, the comma 38, "[" 39 and the wrong "}" 40,
  // so the message says 41.
  std::string text = R"({"gameid":7,"playerlist":[)";
  // Items are joined as raw text without quoting or checking, so a case can put a malformed item
  // into the list.
  for (size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + items[i];
  return text + "]}";
}

// A game information whose only player has the given element texts.
std::string OnePlayer(const std::string& nick, const std::string& score,
                      const std::string& third = "0", const std::string& id = "7") {
  // The arguments are JSON text, not values, so a string needs its own quotes: "\"a\"" is a string
  // and "a" a bare word. The default id explains the 7 that many cases expect.
  return GameInfo({"[" + nick + "," + score + "," + third + "," + id + "]"});
}

// One text and rank with the entry they must give. Where no player is found, the cases expect an
// empty name, zeros and false, which is what a fresh entry must still hold after the call.
struct DecodeCase {
  const char* name;
  // A std::string keeps its length, so a text may hold zero characters. Such cases need the s
  // suffix on their literals, because a plain literal would be cut at the first zero.
  std::string game_info;
  int32_t rank;
  std::string nick_name;
  int32_t player_core;
  int32_t player_id;
  bool found;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. The instantiations below give no name generator and tests are numbered, so this name is
// what identifies a failing case.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// The two ways a case is decoded: by DecodeGameInfo, and by a decoder that
// has read the same text for other ranks before, so that it reuses what it
// read then.
enum class Decoding { kOnce, kAfterOtherRanks };

void Decode(Decoding decoding, const std::string& game_info, int32_t rank, PlayerEntry& entry) {
  if (decoding == Decoding::kOnce) return DecodeGameInfo(game_info, rank, entry);
  GameInfoDecoder decoder;
  // These ranks usually include the case's own, so the last call may repeat a rank as well as
  // follow different ones.
  for (const int32_t other : {1, 2, 3}) {
    PlayerEntry other_entry;
    // A failing text throws here as well. The exception is dropped so that the call after the loop
    // is reached, and that call stands outside the try so its exception gets to the test.
    try {
      decoder.Decode(game_info, other, other_entry);
    } catch (const Exception&) {
    }
  }
  decoder.Decode(game_info, rank, entry);
}

// Tests loop over both ways, so a case added to one of their tables covers a fresh reading and a
// reused one at once.
constexpr Decoding kDecodings[] = {Decoding::kOnce, Decoding::kAfterOtherRanks};

std::string DecodingName(Decoding decoding) {
  return decoding == Decoding::kOnce ? "DecodeGameInfo" : "decoder after other ranks";
}

class DecodeGameInfoTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeGameInfoTest, FillsTheEntryOfTheRank) {
  const DecodeCase& c = GetParam();
  for (const Decoding decoding : kDecodings) {
    SCOPED_TRACE(DecodingName(decoding));
    // A new entry for each way keeps values filled in by the first decoding from hiding a failure
    // of the second.
    PlayerEntry entry;
    Decode(decoding, c.game_info, c.rank, entry);
    EXPECT_EQ(entry.nick_name, c.nick_name);
    EXPECT_EQ(entry.player_core, c.player_core);
    EXPECT_EQ(entry.player_id, c.player_id);
    EXPECT_EQ(entry.found, c.found);
  }
}

// Name, score and id all differ between the items, so an entry read from the wrong item shows in
// every field.
const std::string kThreePlayers =
    GameInfo({R"(["Ann",10,0,1])", R"(["Bob",20,0,2])", R"(["Cid",30,0,3])"});

// Finding nobody is no failure: these texts must decode without an exception. A text of only
// blanks or control characters counts as empty, and so does one that starts with a zero character.
// The list must be a direct member of the document with exactly the name playerlist, and the first
// member of that name decides, even if it is an object and a later one is an array. An item that
// is not an array gives no player. Rank 0 is harmless here only because there is no list to index;
// with an empty list it fails.
INSTANTIATE_TEST_SUITE_P(
    NoPlayer, DecodeGameInfoTest,
    testing::Values(
        DecodeCase{"Empty", "", 1, "", 0, 0, false},
        DecodeCase{"Blanks", " \t\r\n ", 1, "", 0, 0, false},
        DecodeCase{"ControlCharacters", "\x01\x1f\x20", 1, "", 0, 0, false},
        DecodeCase{"LeadingZeroCharacter", "\0"s + OnePlayer("\"a\"", "1"), 1, "", 0, 0, false},
        DecodeCase{"EmptyObject", "{}", 1, "", 0, 0, false},
        DecodeCase{"NoPlayerList", R"({"players":[["a",1,2,3]]})", 1, "", 0, 0, false},
        DecodeCase{"PlayerListObject", R"({"playerlist":{"0":["a",1,2,3]}})", 1, "", 0, 0, false},
        DecodeCase{"PlayerListString", R"({"playerlist":"a"})", 1, "", 0, 0, false},
        DecodeCase{"PlayerListNumber", R"({"playerlist":1})", 1, "", 0, 0, false},
        DecodeCase{"PlayerListTrue", R"({"playerlist":true})", 1, "", 0, 0, false},
        DecodeCase{"PlayerListFalse", R"({"playerlist":false})", 1, "", 0, 0, false},
        DecodeCase{"PlayerListNull", R"({"playerlist":null})", 1, "", 0, 0, false},
        DecodeCase{"PlayerListBareWord", R"({"playerlist":playerlist})", 1, "", 0, 0, false},
        DecodeCase{"NameCaseMatters", R"({"PlayerList":[["a",1,2,3]]})", 1, "", 0, 0, false},
        DecodeCase{"NameCaseMattersInside", R"({"playerList":[["a",1,2,3]]})", 1, "", 0, 0, false},
        DecodeCase{"NameLengthMatters", R"({"playerlist ":[["a",1,2,3]]})", 1, "", 0, 0, false},
        DecodeCase{"NestedPlayerList", R"({"game":{"playerlist":[["a",1,2,3]]}})", 1, "", 0, 0,
                   false},
        DecodeCase{"FirstDuplicateDecides", R"({"playerlist":{},"playerlist":[["a",1,2,3]]})", 1,
                   "", 0, 0, false},
        DecodeCase{"EmptyPlayerList", R"({"playerlist":[]})", 1, "", 0, 0, false},
        DecodeCase{"RankAfterLastItem", kThreePlayers, 4, "", 0, 0, false},
        DecodeCase{"RankFarAfterLastItem", kThreePlayers, 2147483647, "", 0, 0, false},
        DecodeCase{"ItemString", GameInfo({R"("a")"}), 1, "", 0, 0, false},
        DecodeCase{"ItemNumber", GameInfo({"5"}), 1, "", 0, 0, false},
        DecodeCase{"ItemObject", GameInfo({R"({"0":"a"})"}), 1, "", 0, 0, false},
        DecodeCase{"ItemNull", GameInfo({"null"}), 1, "", 0, 0, false},
        DecodeCase{"RankZeroWithoutPlayerList", R"({"a":1})", 0, "", 0, 0, false}));

INSTANTIATE_TEST_SUITE_P(
    Found, DecodeGameInfoTest,
    testing::Values(
        DecodeCase{"FirstRank", kThreePlayers, 1, "Ann", 10, 1, true},
        DecodeCase{"SecondRank", kThreePlayers, 2, "Bob", 20, 2, true},
        DecodeCase{"ThirdRank", kThreePlayers, 3, "Cid", 30, 3, true},
        DecodeCase{"BareWordMemberName", R"({playerlist:[["a",1,2,3]]})", 1, "a", 1, 3, true},
        DecodeCase{"EscapedMemberName", R"({"player\u006cist":[["a",1,2,3]]})", 1, "a", 1, 3, true},
        DecodeCase{"FirstOfTwoArrays", R"({"playerlist":[["a",1,2,3]],"playerlist":[["b",4,5,6]]})",
                   1, "a", 1, 3, true},
        DecodeCase{"PlayerListAfterOtherMembers",
                   R"({"a":{"playerlist":[]},"b":[1,[2]],"playerlist":[["a",1,2,3]]})", 1, "a", 1,
                   3, true},
        DecodeCase{"ElementsAfterTheFourthIgnored", GameInfo({R"(["a",1,2,3,null,[],{},"x"])"}), 1,
                   "a", 1, 3, true},
        DecodeCase{"OtherItemsNotRead", GameInfo({R"([null])", R"(["b",2,0,4])", "[]"}), 2, "b", 2,
                   4, true},
        DecodeCase{"ScoreFromIntegerString", OnePlayer("\"a\"", "\"-5\""), 1, "a", -5, 7, true},
        DecodeCase{"IdFromHexString", OnePlayer("\"a\"", "1", "0", "\"$FFFFFFFF\""), 1, "a", 1, -1,
                   true},
        DecodeCase{"ThirdElementAnyScalar", OnePlayer("\"a\"", "1", "\"x\""), 1, "a", 1, 7, true},
        DecodeCase{"MultiLine", "{\n  \"playerlist\": [\n    [\"a\", 1, 2, 3]\n  ]\n}\n", 1, "a", 1,
                   3, true},
        DecodeCase{"StrayWordAfterDocument", OnePlayer("\"a\"", "1") + " stray", 1, "a", 1, 7,
                   true},
        DecodeCase{"StrayBraceAfterDocument", OnePlayer("\"a\"", "1") + "}}", 1, "a", 1, 7, true},
        DecodeCase{"OneTokenAfterDocument", OnePlayer("\"a\"", "1") + R"( "x" "unclosed)", 1, "a",
                   1, 7, true},
        DecodeCase{"ZeroCharacterAfterDocument", OnePlayer("\"a\"", "1") + "\0\"unclosed"s, 1, "a",
                   1, 7, true},
        DecodeCase{"ZeroCharacterEndsMalformedText", OnePlayer("\"a\"", "1") + "\0{[\"x"s, 1, "a",
                   1, 7, true}));

// The score through element text and the integer-from-text rules.
struct ScoreCase {
  const char* name;
  // JSON text placed in the item as it stands, so 120 and "120" with quotes are different inputs.
  const char* score;
  int32_t player_core;
};

void PrintTo(const ScoreCase& c, std::ostream* os) { *os << c.name; }

class ScoreTest : public testing::TestWithParam<ScoreCase> {};

TEST_P(ScoreTest, ReadsTheScore) {
  PlayerEntry entry;
  DecodeGameInfo(OnePlayer("\"a\"", GetParam().score), 1, entry);
  // A score that is no integer neither fails nor hides the player: 12.5 gives a found entry with
  // score 0.
  EXPECT_TRUE(entry.found);
  EXPECT_EQ(entry.player_core, GetParam().player_core);
}

// The element first becomes text and that text is then read as an integer. So 1.2e2 becomes 120,
// while 12.5 stays a fraction and gives 0. A float is rounded to 15 significant digits on the way,
// which turns 119.9999999999999 into 120. Hexadecimal works with 0x or x in front, even as the
// bare word x78, which is 7 * 16 + 8 = 120. A blank is accepted before the digits but not after
// them. 2147483648 is one above the 32-bit maximum and gives 0 instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Scores, ScoreTest,
    testing::Values(
        ScoreCase{"Integer", "120", 120}, ScoreCase{"FractionOfZeros", "120.0", 120},
        ScoreCase{"Exponent", "1.2e2", 120}, ScoreCase{"String", R"("120")", 120},
        ScoreCase{"HexString", R"("0x78")", 120}, ScoreCase{"LeadingBlank", R"(" 120")", 120},
        ScoreCase{"Fraction", "12.5", 0}, ScoreCase{"FractionString", R"("12.5")", 0},
        ScoreCase{"True", "true", 0}, ScoreCase{"TrailingBlank", R"("120 ")", 0},
        ScoreCase{"AboveIntRange", "2147483648", 0},
        ScoreCase{"IntMin", "-2147483648", -2147483648}, ScoreCase{"NegativeZero", "-0", 0},
        ScoreCase{"RoundsTo15Digits", "119.9999999999999", 120}, ScoreCase{"LargeFloat", "1e20", 0},
        ScoreCase{"BareWord", "x78", 120}, ScoreCase{"EscapedDigits", R"("\u0031\u0032")", 12}));

// The nickname through element text.
struct NickNameCase {
  const char* name;
  std::string nick;
  std::string nick_name;
};

void PrintTo(const NickNameCase& c, std::ostream* os) { *os << c.name; }

class NickNameTest : public testing::TestWithParam<NickNameCase> {};

TEST_P(NickNameTest, ReadsTheNickName) {
  PlayerEntry entry;
  DecodeGameInfo(OnePlayer(GetParam().nick, "1"), 1, entry);
  EXPECT_TRUE(entry.found);
  // The comparison is byte by byte, so the expected names are written as UTF-8 bytes where an
  // escape or a replacement character is involved.
  EXPECT_EQ(entry.nick_name, GetParam().nick_name);
}

// Integers from -9223372036854775807 to 18446744073709551615 keep their digits; one step beyond
// either end they turn into floats with 15 significant digits, as in 1.84467440737096E19. Floats
// are written anew: 12.50 loses its zero, and 0.00001 becomes 1E-5 while 0.0001 stays. An unknown
// escape gives the escaped character itself. A surrogate pair becomes one four-byte character, and
// each unpaired half becomes U+FFFD, bytes EF BF BD. The literal for the ö case is split in two
// because the b after \xB6 would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    NickNames, NickNameTest,
    testing::Values(
        NickNameCase{"String", R"("Bob")", "Bob"}, NickNameCase{"EmptyString", R"("")", ""},
        NickNameCase{"BareWord", "Bob", "Bob"}, NickNameCase{"BareWordTrue", "True", "True"},
        NickNameCase{"BareWordNull", "NULL", "NULL"}, NickNameCase{"DollarWord", "$b_1", "$b_1"},
        NickNameCase{"True", "true", "true"}, NickNameCase{"False", "false", "false"},
        NickNameCase{"Integer", "-42", "-42"}, NickNameCase{"NegativeZero", "-0", "0"},
        NickNameCase{"ULong", "18446744073709551615", "18446744073709551615"},
        NickNameCase{"LongMin", "-9223372036854775807", "-9223372036854775807"},
        NickNameCase{"BelowLongIsFloat", "-9223372036854775808", "-9.22337203685478E18"},
        NickNameCase{"AboveULongIsFloat", "18446744073709551616", "1.84467440737096E19"},
        NickNameCase{"FloatTrailingZero", "12.50", "12.5"},
        NickNameCase{"FloatExponent", "1e21", "1E21"},
        NickNameCase{"FloatSmall", "0.0001", "0.0001"},
        NickNameCase{"FloatSmaller", "0.00001", "1E-5"},
        NickNameCase{"FloatOverflow", "-1e400", "-INF"},
        NickNameCase{"Escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        NickNameCase{"OtherEscape", R"("\q\'\ä")", "q'ä"},
        NickNameCase{"UnicodeEscape", R"("B\u00F6b")",
                     "B\xC3\xB6"
                     "b"},
        NickNameCase{"SurrogatePair", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        NickNameCase{"LoneHighSurrogate", R"("\uD83Dx")", "\xEF\xBF\xBDx"},
        NickNameCase{"LoneLowSurrogate", R"("\uDE00")", "\xEF\xBF\xBD"},
        NickNameCase{"SwappedSurrogates", R"("\uDE00\uD83D")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        NickNameCase{"EscapedZeroCharacter", R"("a\u0000b")", "a\0b"s},
        NickNameCase{"Utf8", "\"\xEB\x8B\x89\"", "\xEB\x8B\x89"},
        NickNameCase{"TabTakenAsItIs", "\"a\tb\"", "a\tb"}));

// A text and rank that must fail, with the exact class name and message. The rank matters only to
// failures found while reading the list or an item; a syntax error comes up for whatever rank is
// asked.
struct FailureCase {
  const char* name;
  std::string game_info;
  int32_t rank;
  std::string class_name;
  // Parser messages end in a position. The first number is 1 even for texts with several lines,
  // and the second counts characters from the start of the text, line breaks included. For a wrong
  // token it is the column just after that token: "abc" fills columns 1 to 3 and gives 4.
  std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DecodeFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(DecodeFailureTest, FailsWithTheMessage) {
  const FailureCase& c = GetParam();
  for (const Decoding decoding : kDecodings) {
    SCOPED_TRACE(DecodingName(decoding));
    PlayerEntry entry;
    try {
      Decode(decoding, c.game_info, c.rank, entry);
      // This records the failure without leaving the loop, so the second way of decoding is still
      // tried.
      ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
      // The catch takes the base class, so the class name has to be compared to tell a parser
      // error from a cast or index error.
      EXPECT_EQ(e.ClassName(), c.class_name);
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// These are the texts ClassName returns, compared as strings, so they have to match it to the
// letter.
const std::string kParser = "EJsonParserException";
const std::string kCast = "EJsonCastException";
const std::string kIndex = "EStringListError";

// What the parser expects depends on where it stands. After a comma only a value will do, so a
// trailing comma fails on the closer; right after "[" the end of the text is reported as a missing
// "]". A leading zero is a number of its own, so 01 fails at the 1. A multi-byte character counts
// as one column, and so does each malformed byte: both column cases reach 8. In MultiLine the 2 is
// the 19th character counting both line breaks, hence 20. The whole document is parsed before an
// item is picked, so BadOtherItem fails though item 1 is good.
INSTANTIATE_TEST_SUITE_P(
    Syntax, DecodeFailureTest,
    testing::Values(FailureCase{"BareWordDocument", "abc", 1, kParser,
                                R"(Expected "{" but found identifier (1, 4))"},
                    FailureCase{"StringDocument", R"( "abc")", 1, kParser,
                                R"(Expected "{" but found value (1, 7))"},
                    FailureCase{"LiteralDocument", "true", 1, kParser,
                                R"(Expected "{" but found value (1, 5))"},
                    FailureCase{"ClosingBraceDocument", "}", 1, kParser,
                                R"(Expected "{" but found "}" (1, 2))"},
                    FailureCase{"InvalidSymbolDocument", "#{}", 1, kParser,
                                R"(Expected "{" but found invalid symbol (1, 2))"},
                    FailureCase{"LoneBrace", "{", 1, kParser,
                                R"(Unexpected end of file where "}" was expected (1, 2))"},
                    FailureCase{"EndAfterComma", R"({"a":1,)", 1, kParser,
                                R"(Unexpected end of file where value was expected (1, 8))"},
                    FailureCase{"EndAfterName", R"({"a")", 1, kParser,
                                R"(Unexpected end of file where ":" was expected (1, 5))"},
                    FailureCase{"EndAfterColon", R"({"a":)", 1, kParser,
                                R"(Unexpected end of file where value was expected (1, 6))"},
                    FailureCase{"EndAfterValue", R"({"a":1  )", 1, kParser,
                                R"(Unexpected end of file where "}" was expected (1, 9))"},
                    FailureCase{"EndInArray", R"({"a":[1,)", 1, kParser,
                                R"(Unexpected end of file where value was expected (1, 9))"},
                    FailureCase{"EndInEmptyArray", R"({"a":[)", 1, kParser,
                                R"(Unexpected end of file where "]" was expected (1, 7))"},
                    FailureCase{"MissingColon", R"({"a" 1})", 1, kParser,
                                R"(Expected ":" but found value (1, 7))"},
                    FailureCase{"MissingValue", R"({"a":})", 1, kParser,
                                R"(Expected value but found "}" (1, 7))"},
                    FailureCase{"TrailingCommaInObject", R"({"a":1,})", 1, kParser,
                                R"(Expected value but found "}" (1, 9))"},
                    FailureCase{"TrailingCommaInArray", R"({"a":[1,]})", 1, kParser,
                                R"(Expected value but found "]" (1, 10))"},
                    FailureCase{"MissingComma", R"({"a":1 "b":2})", 1, kParser,
                                R"(Expected "}" but found value (1, 11))"},
                    FailureCase{"MissingCommaInArray", R"({"a":[1 2]})", 1, kParser,
                                R"(Expected "]" but found value (1, 10))"},
                    FailureCase{"WrongCloser", R"({"a":[1}})", 1, kParser,
                                R"(Expected "]" but found "}" (1, 9))"},
                    FailureCase{"NumberAsName", R"({1:2})", 1, kParser,
                                R"(Expected value but found value (1, 3))"},
                    FailureCase{"ColonAsValue", R"({"a"::})", 1, kParser,
                                R"(Expected value but found ":" (1, 7))"},
                    FailureCase{"InvalidSymbol", R"({"a":#})", 1, kParser,
                                R"(Expected value but found invalid symbol (1, 7))"},
                    FailureCase{"PlusSign", R"({"a":+1})", 1, kParser,
                                R"(Expected value but found invalid symbol (1, 7))"},
                    FailureCase{"MinusWithoutDigit", R"({"a":-x})", 1, kParser,
                                R"(Expected value but found invalid symbol (1, 7))"},
                    FailureCase{"PointWithoutDigit", R"({"a":1.})", 1, kParser,
                                R"(Expected value but found invalid symbol (1, 8))"},
                    FailureCase{"ExponentWithoutDigit", R"({"a":1e+})", 1, kParser,
                                R"(Expected value but found invalid symbol (1, 9))"},
                    FailureCase{"LeadingZero", R"({"a":01})", 1, kParser,
                                R"(Expected "}" but found value (1, 8))"},
                    FailureCase{"DigitAfterWord", R"({"a":[1a]})", 1, kParser,
                                R"(Expected "]" but found identifier (1, 9))"},
                    FailureCase{"DollarEndsWord", R"({"a":[$a$b]})", 1, kParser,
                                R"(Expected "]" but found identifier (1, 11))"},
                    FailureCase{"MultiLine", "{\n  \"a\": 1,\n  \"b\" 2\n}", 1, kParser,
                                R"(Expected ":" but found value (1, 20))"},
                    FailureCase{"ColumnCountsCharacters", "{\"\xE5\x90\x8D\xE5\x89\x8D\":\xC3\xA9}",
                                1, kParser, R"(Expected value but found invalid symbol (1, 8))"},
                    FailureCase{"ColumnCountsMalformedBytes", "{\"\xFF\xFE\":\xFF}", 1, kParser,
                                R"(Expected value but found invalid symbol (1, 8))"},
                    FailureCase{"ZeroCharacterEndsText", "{\"playerlist\":[[\"a\",1\0,2,3]]}"s, 1,
                                kParser,
                                R"(Unexpected end of file where "]" was expected (1, 22))"},
                    FailureCase{"BadOtherItem", GameInfo({R"(["a",1,2,3])", "[}"}), 1, kParser,
                                R"(Expected value but found "}" (1, 41))"}));

// Three kinds of error use three different positions. A line break inside a string is reported at
// its own column. An unclosed string is reported at its opening quote, so {} "abc gives 4. A bad
// hex digit is reported where the previous token ended, with blanks not skipped: in
// BadHexAfterBlanks the quote is at column 9, but the message says 6, just after the colon. The
// message names the first wrong character whole, even if it has several bytes. The token after the
// document is still scanned, so errors within it count.
INSTANTIATE_TEST_SUITE_P(
    Strings, DecodeFailureTest,
    testing::Values(
        FailureCase{"LineFeed", "{\"a\":\"x\ny\"}", 1, kParser,
                    "Invalid character in string (1, 8)"},
        FailureCase{"CarriageReturn", "{\"a\":\"x\ry\"}", 1, kParser,
                    "Invalid character in string (1, 8)"},
        FailureCase{"EscapedLineFeed", "{\"a\":\"x\\\ny\"}", 1, kParser,
                    "Invalid character in string (1, 9)"},
        FailureCase{"LineFeedInName", "{\"a\nb\":1}", 1, kParser,
                    "Invalid character in string (1, 4)"},
        FailureCase{"NotClosed", R"({"a":"xyz)", 1, kParser, "String not closed (1, 6)"},
        FailureCase{"NotClosedAfterBackslash", R"({"a":"xyz\)", 1, kParser,
                    "String not closed (1, 6)"},
        FailureCase{"ClosedByEscapedQuote", R"({"a":"xyz\"})", 1, kParser,
                    "String not closed (1, 6)"},
        FailureCase{"EscapeCutByEnd", R"({"a":"\u12)", 1, kParser, "String not closed (1, 6)"},
        FailureCase{"ZeroCharacterInString", "{\"a\":\"x\0y\"}"s, 1, kParser,
                    "String not closed (1, 6)"},
        FailureCase{"BadHexDigit", R"({"a":"\u12G4"})", 1, kParser,
                    R"(Invalid hex number "G" (1, 6))"},
        FailureCase{"BadHexAfterBlanks", R"({"a":   "x\u00x0"})", 1, kParser,
                    R"(Invalid hex number "x" (1, 6))"},
        FailureCase{"BadHexInFirstToken", R"("\u00zz")", 1, kParser,
                    R"(Invalid hex number "z" (1, 1))"},
        FailureCase{"BadHexIsMultiByte", "{\"a\":\"\\u\xC3\xA9\"}", 1, kParser,
                    "Invalid hex number \"\xC3\xA9\" (1, 6)"},
        FailureCase{"EscapeCutByQuote", R"({"a":"\u12"})", 1, kParser,
                    R"(Invalid hex number """ (1, 6))"},
        FailureCase{"UnclosedAfterDocument", R"({} "abc)", 1, kParser, "String not closed (1, 4)"},
        FailureCase{"LineFeedAfterDocument", "{}\"a\nb\"", 1, kParser,
                    "Invalid character in string (1, 5)"},
        FailureCase{"BadHexAfterDocument", R"({} "\uXYZW")", 1, kParser,
                    R"(Invalid hex number "X" (1, 3))"}));

// An array document fails on its type only after it has parsed, so the malformed one gives a
// parser error instead. The index in a message is rank - 1, computed without 32-bit wrap:
// -2147483648 gives -2147483649. Elements are read in order and the first problem wins, so [null]
// fails on the cast of element 0 and not on the missing element 1. Null is called Object in the
// message. The third element must be a scalar too, although no expected field shows its value.
INSTANTIATE_TEST_SUITE_P(
    Items, DecodeFailureTest,
    testing::Values(
        FailureCase{"ArrayDocument", "[1]", 1, "EInvalidCast", "Invalid class typecast"},
        FailureCase{"ArrayDocumentWithPlayerList", "  [" + OnePlayer("\"a\"", "1") + "]", 1,
                    "EInvalidCast", "Invalid class typecast"},
        FailureCase{"MalformedArrayDocument", "[1,", 1, kParser,
                    R"(Unexpected end of file where value was expected (1, 4))"},
        FailureCase{"RankZero", OnePlayer("\"a\"", "1"), 0, kIndex,
                    "List index out of bounds (-1)"},
        FailureCase{"RankZeroEmptyList", R"({"playerlist":[]})", 0, kIndex,
                    "List index out of bounds (-1)"},
        FailureCase{"NegativeRank", OnePlayer("\"a\"", "1"), -5, kIndex,
                    "List index out of bounds (-6)"},
        FailureCase{"LowestRank", OnePlayer("\"a\"", "1"), -2147483647 - 1, kIndex,
                    "List index out of bounds (-2147483649)"},
        FailureCase{"EmptyItem", GameInfo({"[]"}), 1, kIndex, "List index out of bounds (0)"},
        FailureCase{"ThreeElements", GameInfo({R"(["a",1,2])"}), 1, kIndex,
                    "List index out of bounds (3)"},
        FailureCase{"OneElement", GameInfo({R"([null])"}), 1, kCast,
                    "Cannot cast Object into String"},
        FailureCase{"NickNull", OnePlayer("null", "1"), 1, kCast, "Cannot cast Object into String"},
        FailureCase{"NickArray", OnePlayer("[]", "1"), 1, kCast, "Cannot cast Array into String"},
        FailureCase{"ScoreObject", OnePlayer("\"a\"", "{}"), 1, kCast,
                    "Cannot cast Object into String"},
        FailureCase{"ThirdNull", OnePlayer("\"a\"", "1", "null"), 1, kCast,
                    "Cannot cast Object into String"},
        FailureCase{"ThirdArray", OnePlayer("\"a\"", "1", "[1]"), 1, kCast,
                    "Cannot cast Array into String"},
        FailureCase{"ThirdObject", OnePlayer("\"a\"", "1", R"({"a":1})"), 1, kCast,
                    "Cannot cast Object into String"},
        FailureCase{"IdArray", OnePlayer("\"a\"", "1", "0", "[]"), 1, kCast,
                    "Cannot cast Array into String"}));

// One row of a sequence that a decoder reads in order.
struct Row {
  std::string game_info;
  int32_t rank;
};

// The order of the rows is the point of a case: each row finds the decoder in the state the
// earlier ones left. No results are listed, since they come from decoding each row alone.
struct SequenceCase {
  const char* name;
  std::vector<Row> rows;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// What a decoding gave: the entry, and the failure as the driver prints it.
struct Outcome {
  PlayerEntry entry;
  // Stays empty when nothing was thrown, so a success and a failure never compare equal.
  std::string failure;

  // The entry takes part in the comparison after a failure too, so both ways must have filled in
  // the same fields before they threw.
  bool operator==(const Outcome&) const = default;
};

// PrintToString quotes and escapes the strings, which keeps an empty name or a control character
// visible in the output.
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "{" << testing::PrintToString(o.entry.nick_name) << ", " << o.entry.player_core << ", "
      << o.entry.player_id << ", " << (o.entry.found ? "found" : "not found") << ", "
      << testing::PrintToString(o.failure) << "}";
}

// The parameter is any callable that fills a PlayerEntry. Inside this template its name hides the
// enum Decoding.
template <typename Decoding>
Outcome OutcomeOf(Decoding decode) {
  Outcome outcome;
  try {
    decode(outcome.entry);
  } catch (const Exception& e) {
    // The entry is filled in place by the callable, so the values it got before the exception stay
    // in the outcome.
    outcome.failure = std::string(e.ClassName()) + ": " + e.what();
  }
  return outcome;
}

class GameInfoDecoderSequenceTest : public testing::TestWithParam<SequenceCase> {};

// Each row of a sequence, decoded by the one decoder of the sequence, gives
// what DecodeGameInfo gives for it alone, whatever the rows before it held.
TEST_P(GameInfoDecoderSequenceTest, DecodesEachRowAsAlone) {
  GameInfoDecoder decoder;
  const std::vector<Row>& rows = GetParam().rows;
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("row " + std::to_string(i) + ", rank " + std::to_string(rows[i].rank));
    const Row& row = rows[i];
    // A one-off decoding has no earlier rows behind it and serves as the expected result, so a
    // mistake shared by both ways is left to the tables above to catch.
    const Outcome alone =
        OutcomeOf([&row](PlayerEntry& entry) { DecodeGameInfo(row.game_info, row.rank, entry); });
    const Outcome in_sequence =
        OutcomeOf([&](PlayerEntry& entry) { decoder.Decode(row.game_info, row.rank, entry); });
    EXPECT_EQ(in_sequence, alone);
  }
}

// No name, score or id is shared with kThreePlayers, so an item left over from the other text
// can't pass for the right one. It is also shorter: rank 3 exists only in the other list.
const std::string kTwoPlayers = GameInfo({R"(["Dan",40,0,4])", R"(["Eve",50,0,5])"});
// A player item per way a rank may fail or find nothing.
const std::string kMixedItems =
    GameInfo({"[null]", R"(["b",2,0,4])", "[]", R"("s")", R"(["e",5,[],6])", R"(["f",6,0,7])"});
// The list's "]" and the object's "}" are missing, yet the first item is complete. A decoder that
// kept the items of a failed parse would find a player here on the next row.
const std::string kMalformed = R"({"playerlist":[["a",1,2,3])";

// Each case aims at one way kept state could go wrong. In kMixedItems ranks 1, 3 and 5 fail, 2 and
// 6 succeed and 4 finds nobody, so one rank's result must not stick to the next. TextThatGoesOn
// needs the whole text compared: the added unclosed string must fail though the start is the same.
// The zero character case does the same for bytes beyond a zero, and for texts that begin with
// one. A failing text must give the same failure each time it returns, and good texts around it
// must still decode.
INSTANTIATE_TEST_SUITE_P(
    Sequences, GameInfoDecoderSequenceTest,
    testing::Values(
        SequenceCase{"OneMatch", {{kThreePlayers, 1}, {kThreePlayers, 2}, {kThreePlayers, 3}}},
        SequenceCase{"RanksInAnyOrder",
                     {{kThreePlayers, 3},
                      {kThreePlayers, 1},
                      {kThreePlayers, 4},
                      {kThreePlayers, 2},
                      {kThreePlayers, 2},
                      {kThreePlayers, 0},
                      {kThreePlayers, 1}}},
        SequenceCase{"FailureDependsOnTheRank",
                     {{kMixedItems, 1},
                      {kMixedItems, 2},
                      {kMixedItems, 1},
                      {kMixedItems, 3},
                      {kMixedItems, 4},
                      {kMixedItems, 5},
                      {kMixedItems, 6},
                      {kMixedItems, 7},
                      {kMixedItems, -1},
                      {kMixedItems, 2}}},
        SequenceCase{"MatchAfterMatch",
                     {{kThreePlayers, 1},
                      {kThreePlayers, 2},
                      {kThreePlayers, 3},
                      {kTwoPlayers, 1},
                      {kTwoPlayers, 2},
                      {kThreePlayers, 1},
                      {kThreePlayers, 2}}},
        SequenceCase{"TextChangesEveryRow",
                     {{kThreePlayers, 2}, {kTwoPlayers, 2}, {kThreePlayers, 2}, {kTwoPlayers, 1}}},
        SequenceCase{"TextsOfOneLengthDifferInOneByte",
                     {{OnePlayer(R"("Ann")", "1"), 1},
                      {OnePlayer(R"("Anm")", "1"), 1},
                      {OnePlayer(R"("Ann")", "2"), 1},
                      {OnePlayer(R"("Ann")", "1"), 1}}},
        SequenceCase{"TextThatGoesOn",
                     {{kTwoPlayers, 1},
                      {kTwoPlayers + " stray", 2},
                      {kTwoPlayers + R"( "unclosed)", 1},
                      {kTwoPlayers, 2}}},
        SequenceCase{"TextsDifferAfterAZeroCharacter",
                     {{kTwoPlayers + "\0a"s, 1},
                      {kTwoPlayers + "\0b"s, 2},
                      {"\0"s + kTwoPlayers, 1},
                      {"\0"s + kThreePlayers, 1},
                      {kTwoPlayers, 1}}},
        SequenceCase{"FailingTextThenGoodOne",
                     {{kMalformed, 1}, {kThreePlayers, 1}, {kThreePlayers, 2}}},
        SequenceCase{"GoodTextThenFailingOne",
                     {{kThreePlayers, 1}, {kMalformed, 2}, {kMalformed, 3}, {kThreePlayers, 2}}},
        SequenceCase{
            "FailingTextOnEveryRow",
            {{kMalformed, 1}, {kMalformed, 2}, {kMalformed, 1}, {"{", 1}, {kMalformed, 1}}},
        SequenceCase{"GoodTextBetweenFailingOnes",
                     {{"{", 1}, {kTwoPlayers, 2}, {"abc", 1}, {kTwoPlayers, 1}, {"{", 1}}},
        SequenceCase{"ArrayDocumentOnEveryRow",
                     {{"[1]", 1}, {"[1]", 2}, {kTwoPlayers, 1}, {"[1]", 1}, {"[1]", 1}}},
        SequenceCase{
            "EmptyAndBlankTexts",
            {{"", 1}, {kTwoPlayers, 1}, {"", 1}, {" ", 1}, {"", 2}, {kTwoPlayers, 2}, {" ", 1}}},
        SequenceCase{"NoPlayerListThenOne",
                     {{"{}", 1},
                      {R"({"playerlist":{}})", 1},
                      {kTwoPlayers, 1},
                      {"{}", 1},
                      {R"({"playerlist":[]})", 0}}}));

// The text is compared, not where it is stored: a buffer written over with
// another text of the same length is read again.
TEST(GameInfoDecoderTest, ReadsATextChangedInPlaceAgain) {
  std::string text = OnePlayer(R"("Ann")", "1");
  GameInfoDecoder decoder;
  PlayerEntry first;
  decoder.Decode(text, 1, first);
  // The third letter of the name changes from n to m, while address and length stay as they were.
  // A decoder that compared only those two would return Ann again.
  text[text.find("Ann") + 2] = 'm';
  PlayerEntry second;
  decoder.Decode(text, 1, second);
  EXPECT_EQ(first.nick_name, "Ann");
  EXPECT_EQ(second.nick_name, "Anm");
}

// A malformed item fails only once the elements before the failing one are read.
TEST(DecodeGameInfoPartialTest, ReadsElementsUpToTheFailure) {
  PlayerEntry entry;
  // The item has elements 0 to 2, so reading the id at index 3 throws after name and score have
  // been stored.
  EXPECT_THROW(DecodeGameInfo(GameInfo({R"(["Ann",12,0])"}), 1, entry), EStringListError);
  EXPECT_EQ(entry.nick_name, "Ann");
  EXPECT_EQ(entry.player_core, 12);
  // The flag is still false at the failure, so a partly filled entry can be told from a complete
  // one.
  EXPECT_FALSE(entry.found);
}

// Nesting as deep as any row can hold neither crashes nor fails.
TEST(DecodeGameInfoDeepTest, ReadsMillionLevelsDeep) {
  // A parser that called itself once per level would be likely to exhaust the stack at this depth.
  constexpr size_t kDepth = 1'000'000;
  const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string objects;
  // Each round opens one object whose member a holds the next one; the innermost value is 1, and
  // as many closing braces follow.
  for (size_t i = 0; i < kDepth; ++i) objects += R"({"a":)";
  objects += "1" + std::string(kDepth, '}');

  PlayerEntry entry;
  // The deep values stand in three places: in two members before the list and as the list's first
  // item. Rank 2 is asked, so the parser has to get past all of them to reach the short item.
  DecodeGameInfo(R"({"x":)" + arrays + R"(,"y":)" + objects + R"(,"playerlist":[)" + arrays +
                     R"(,["a",1,2,3]]})",
                 2, entry);
  EXPECT_TRUE(entry.found);
  EXPECT_EQ(entry.nick_name, "a");

  PlayerEntry unclosed;
  try {
    // Here a million arrays are open when the text ends, so giving up must cope with the depth as
    // well as finishing does.
    DecodeGameInfo(R"({"x":)" + std::string(kDepth, '['), 1, unclosed);
    ADD_FAILURE() << "no failure";
  } catch (const EJsonParserException& e) {
    // The opening {"x": takes 5 columns and the brackets the next kDepth, so the end lies at
    // kDepth + 6. The innermost array is still empty, which is why "]" is expected and not a
    // value.
    EXPECT_EQ(e.what(), "Unexpected end of file where \"]\" was expected (1, " +
                            std::to_string(kDepth + 6) + ")");
  }
}

}  // namespace
}  // namespace grade_migrate
