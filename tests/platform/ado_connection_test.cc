/*
 * Checks how a connection string is split into named values and which providers a connection
 * accepts. The parsing tests call ParseConnectionString directly. The provider test goes through
 * Open, which is expected to throw EDatabaseError in every case, so only the message tells a
 * refused provider from a missing data source.
 */
#include "platform/ado_connection.h"

#include <gtest/gtest.h>

#include "platform/component_runtime.h"
#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

TEST(ParseConnectionStringTest, SplitsPairsAndUnquotesValues) {
  // Keys are looked up in lower case, and blanks around a key or an unquoted value are dropped.
  // Inside quotes a semicolon is plain text and a doubled quote stands for one, so 'it''s' gives
  // it's.
  auto pairs = ParseConnectionString(
      "Provider=MSDASQL.1;Password=;User ID = x ;Extended Properties=\"DSN=a;PWD={p;w}\";"
      "Quoted='it''s';Doubled=\"say \"\"hi\"\"\";Initial Catalog=");
  EXPECT_EQ(pairs["provider"], "MSDASQL.1");
  EXPECT_EQ(pairs["password"], "");
  EXPECT_EQ(pairs["user id"], "x");
  EXPECT_EQ(pairs["extended properties"], "DSN=a;PWD={p;w}");
  EXPECT_EQ(pairs["quoted"], "it's");
  EXPECT_EQ(pairs["doubled"], "say \"hi\"");
  EXPECT_EQ(pairs["initial catalog"], "");
}

TEST(ParseConnectionStringTest, RefusesMalformedStrings) {
  // In turn: a key without an equals sign, a quote never closed, and text after a closing quote.
  for (const char* text : {"Provider", "Extended Properties=\"DSN=a", "A=\"b\"c"}) {
    EXPECT_THROW(ParseConnectionString(text), EDatabaseError) << text;
  }
}

TEST(TADOConnectionTest, OnlyTheOdbcProviderOpens) {
  CoInitialize(nullptr);
  // Letter case does not matter and a numeric version may follow the name, but the suffix x is
  // refused.
  struct Case {
    const char* provider;
    bool supported;
  } cases[] = {{"MSDASQL.1", true}, {"msdasql", true},    {"MSDASQL.2", true},
               {"SQLOLEDB", false}, {"MSDASQL.x", false}, {"", false}};
  for (const Case& c : cases) {
    TADOConnection connection;
    // A data source that does not exist: a supported provider gets as far as
    // the driver manager, which refuses it.
    connection.SetConnectionString(std::string("Provider=") + c.provider +
                                   ";Extended Properties=\"DSN=gm_no_such_dsn\"");
    try {
      connection.Open();
      ADD_FAILURE() << c.provider << " connected";
    } catch (const EDatabaseError& e) {
      std::string message = e.what();
      bool refused_provider = message.find("is not supported") != std::string::npos;
      EXPECT_EQ(refused_provider, !c.supported) << c.provider << ": " << message;
      if (!c.supported) {
        EXPECT_EQ(message, std::string("Provider '") + c.provider +
                               "' is not supported: only MSDASQL, the ODBC provider, is available");
      }
    }
    EXPECT_FALSE(connection.Connected());
  }
  CoUninitialize();
}

}  // namespace
}  // namespace grade_migrate
