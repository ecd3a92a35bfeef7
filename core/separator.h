#pragma once
// The current tag separator: the one character the program puts between tags when it writes a
// tag list. It is process-wide; the window sets it at start and when the user picks another.
namespace folimo {

// The setting "Separator" stores 0 for ',', 1 for ';' and 2 for ' '. Any other value gives ';'.
char SeparatorFromSetting(int value);
int SettingFromSeparator(char separator);

char CurrentSeparator();
void SetCurrentSeparator(char separator);

}  // namespace folimo
