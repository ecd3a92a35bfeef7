/*
 * Saves the kind before a fresh Info overwrites it with Pdf.
 */
#include "core/info.h"

namespace folimo {

void ResetKeepingKind(Info& info) {
    const DocKind kind = info.DocType;
    info = Info{};
    info.DocType = kind;
}

}  // namespace folimo
