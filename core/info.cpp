#include "core/info.h"

namespace folimo {

void INFO_INIT(Info& info) {
    const TDoc kind = info.DocType;
    info = Info{};
    info.DocType = kind;
}

}  // namespace folimo
