/*
 * Converts the separator setting both ways and holds the current separator, ';' until one is set.
 */
#include "core/separator.h"

namespace folimo {
namespace {
char g_separator = ';';
}

char SeparatorFromSetting(int value) {
    switch (value) {
        case 0: return ',';
        case 2: return ' ';
        default: return ';';
    }
}

int SettingFromSeparator(char separator) {
    switch (separator) {
        case ',': return 0;
        case ' ': return 2;
        // Any other character is stored as 1 and so reads back as ';'.
        default: return 1;
    }
}

char CurrentSeparator() { return g_separator; }
void SetCurrentSeparator(char separator) { g_separator = separator; }

}  // namespace folimo
