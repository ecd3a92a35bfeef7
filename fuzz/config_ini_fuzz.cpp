// libFuzzer target for the settings file config.ini: any content must open, answer every read
// with a value, save again, and give back after reopening what was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/separator.h"
#include "core/settings.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace folimo::keys;
    folimo::Settings settings(folimo::fuzz::WriteInput("config.ini", folimo::fuzz::Bytes(data, size)));
    (void)folimo::SeparatorFromSetting(settings.read(Separator));
    (void)settings.read(FormWidth);
    (void)settings.read(RootFolder);
    (void)settings.read(BackupPath, "/fallback");
    (void)settings.read(WorkingRoot);
    (void)settings.read(CatalogExists);
    settings.write(FormWidth, 800);
    settings.write(RootFolder, "/home/user/Documents");
    settings.save();  // an Error here escapes and is a finding
    const folimo::Settings reopened(settings.file());
    if (reopened.read(FormWidth) != 800 || reopened.read(RootFolder) != "/home/user/Documents") std::abort();
    return 0;
}
