// Fuzz target: splitting a city's URL into host and path (SplitUrl). The URL
// comes from the weather application's index, so it may hold anything; the
// host field must stay terminated within its capacity whatever it holds.
#include "tests/fuzz/fuzz_support.h"
#include "net/cache_refresh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Mostly the program's own host field, sometimes a tight one.
    const bool ownField = input.ConsumeBool();
    const uint32_t capacity = ownField ? kHostCapacity : input.ConsumeIntegralInRange<uint32_t>(0, 80);
    const std::u16string url = UpToZero(FuzzText(input, u"http:/w.example?x=1#\\ :80/a//", 5000));
    HeapUnits urlUnits(url);
    Guarded<Unit[kHostCapacity]> ownHost;
    HeapUnits tightHost(capacity, 0xBEEF);
    Unit* host = ownField ? ownHost.value : tightHost.data();
    if (ownField)
        for (uint32_t i = 0; i < kHostCapacity; ++i)
            host[i] = 0xBEEF;
    const Unit* path = nullptr;

    const bool split = SplitUrl(urlUnits.data(), host, capacity, &path);

    FUZZ_CHECK(ownHost.Intact(), "SplitUrl wrote outside the host field");
    // The model: the first "//", then the first "/" after it.
    const size_t marks = url.find(u"//");
    const size_t pathAt = marks == std::u16string::npos ? std::u16string::npos : url.find(u'/', marks + 2);
    const bool hasBoth = pathAt != std::u16string::npos;
    const size_t hostLength = hasBoth ? pathAt - marks - 2 : 0;
    const bool expected = hasBoth && hostLength + 1 <= capacity;
    FUZZ_CHECK(split == expected, "SplitUrl's result differs from the URL's marks");
    if (!split)
        return 0;
    FUZZ_CHECK(TerminatedWithin(host, capacity), "host not terminated within its field");
    FUZZ_CHECK(BufferText(host, capacity) == url.substr(marks + 2, hostLength), "host differs from the URL's host");
    FUZZ_CHECK(path == urlUnits.data() + pathAt, "path does not point at the URL's path");
    return 0;
}
