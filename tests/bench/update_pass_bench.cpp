// One update pass on the benchmark device against the floor of its own I/O:
// reading the same two files, clearing the attributes of one and writing one
// registry value through the platform calls, with nothing parsed, composed or
// tested in between. Each comes twice: with the value written unchanged from
// the last one (the registry store then commits nothing), and with a value
// that changes on every pass, as in a real publish (a committed write). This
// file also holds the benchmark program's main.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <string>

#include "platform/linux/device.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "tests/bench/bench_device.h"
#include "tests/support/test_device.h"
#include "update/update_pass.h"

namespace {

const char kLockScreenKey[] = "Software\\Z_U\\S2U2";

// A startup pass skips the archive test, and a write time of 0 makes every
// pass read, clear the attributes and publish. With changing, every other
// pass shows the last-update time too, so that the published line changes.
void UpdatePass(benchmark::State& state, bool changing)
{
    Device();
    device::RegDeleteValue(kLockScreenKey, "UserWeather");
    bool showTime = gSettings.ShowLastUpdateTime != 0;
    for (auto _ : state) {
        lastCacheWriteTime.low = 0;
        lastCacheWriteTime.high = 0;
        if (changing)
            gSettings.ShowLastUpdateTime = (showTime = !showTime) ? 1 : 0;
        RunUpdatePass(true, false);
    }
    if (!device::RegGetValue(kLockScreenKey, "UserWeather"))
        state.SkipWithError("the pass did not publish");
}

void BM_UpdatePass(benchmark::State& state) { UpdatePass(state, false); }
BENCHMARK(BM_UpdatePass)->Unit(benchmark::kMicrosecond);

void BM_UpdatePassChangingValue(benchmark::State& state) { UpdatePass(state, true); }
BENCHMARK(BM_UpdatePassChangingValue)->Unit(benchmark::kMicrosecond);

void ReadWholeFile(const std::u16string& path, unsigned char* buffer, uint32_t capacity)
{
    PlatHandle file = PlatFileOpen(path.c_str(), kPlatAccessRead, kPlatShareRead | kPlatShareWrite, kPlatOpenExisting);
    uint32_t size = 0;
    uint32_t read = 0;
    if (file == 0 || !PlatFileSize(file, &size) || size > capacity || !PlatFileRead(file, buffer, size, &read))
        abort();
    PlatCloseHandle(file);
    benchmark::DoNotOptimize(buffer);
}

// The floor's platform calls; with changing, the value written alternates
// between two lines.
void Floor(benchmark::State& state, bool changing)
{
    const std::u16string indexPath = Device().IndexPath();
    const std::u16string cachePath = Device().CityPath();
    const std::u16string keyName = U16("Software\\Z_U\\S2U2");
    const std::u16string valueName = U16("UserWeather");
    const std::u16string lines[2] = {U16("C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ]"),
                                     U16("C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ] 14:30")};
    static unsigned char buffer[65536];
    int next = 0;
    for (auto _ : state) {
        ReadWholeFile(indexPath, buffer, sizeof(buffer));
        ReadWholeFile(cachePath, buffer, sizeof(buffer));
        PlatFileClearAttributes(cachePath.c_str());
        PlatKey key = PlatRegOpenKey(keyName.c_str());
        if (key == 0)
            abort();
        const std::u16string& line = lines[next];
        if (changing)
            next = 1 - next;
        PlatRegWriteString(key, valueName.c_str(), line.c_str(), static_cast<uint32_t>((line.size() + 1) * 2));
        PlatRegCloseKey(key);
    }
}

void BM_FloorUnchangedValue(benchmark::State& state) { Floor(state, false); }
BENCHMARK(BM_FloorUnchangedValue)->Unit(benchmark::kMicrosecond);

void BM_FloorChangingValue(benchmark::State& state) { Floor(state, true); }
BENCHMARK(BM_FloorChangingValue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
