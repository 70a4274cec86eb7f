// Fetching the whole result of an executed ODBC statement to the client.
#ifndef GRADE_MIGRATE_PLATFORM_RESULT_FETCH_H_
#define GRADE_MIGRATE_PLATFORM_RESULT_FETCH_H_

#include <sql.h>

#include "platform/result_set.h"
#include "platform/utf16.h"

namespace grade_migrate {

// Describes the columns of stmt's result and fetches every row of it, each
// value in the kind its column's SQL type gives (integers, floats, texts as
// UTF-8, date-times); column names are decoded with codec. dbc is stmt's
// connection, asked how its driver lets columns be read. Leaves the cursor at
// the end, open, and no column bound. Throws EOleException when the driver
// fails or cuts a value.
ResultSet FetchResult(SQLHDBC dbc, SQLHSTMT stmt, const Utf16Codec& codec);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_PLATFORM_RESULT_FETCH_H_
