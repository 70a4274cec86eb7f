// The reading of one source row of the batch into the record to write.
#ifndef GRADE_MIGRATE_DB_GRADE_ROW_READER_H_
#define GRADE_MIGRATE_DB_GRADE_ROW_READER_H_

#include <cstdint>

#include "grade_record.h"
#include "platform/ado_query.h"
#include "platform/format_settings.h"

namespace grade_migrate {

// Reads the current row of source, with rank as its rank in its match, and
// decodes its player out of the game information: the record to write. It
// neither moves source nor writes. Throws the failure of a column reading or
// of the decoding.
GradeRecord CopyGradeRow(TADOQuery& source, int32_t rank, const FormatSettings& format);

}  // namespace grade_migrate

#endif  // GRADE_MIGRATE_DB_GRADE_ROW_READER_H_
