// Every typed command as the camera must see it, written by hand and without the SDK's tables.
//
// Records are filled by position, which pins the order of their members. Each value of a row is distinct, and texts
// hold a "+", which shows whether they were URL-coded on the way.
#pragma once

#include "qiv/sdk.h"

#include <list>
#include <string>
#include <vector>

namespace Qiv::Test {

// The outputs of one call, each in a block of exactly its size, and what they should hold afterwards.
class COutputs {
public:
    explicit COutputs(char filling) : m_filling(filling) {}

    template <class Value>
    Value* Expect(Value value)
    {
        __builtin_clear_padding(&value);
        return reinterpret_cast<Value*>(Add({reinterpret_cast<const char*>(&value), sizeof value}));
    }

    char* ExpectText(std::string text, size_t size)
    {
        text.resize(size);
        return Add(text);
    }

    // The bytes of all outputs: as they are, as a success leaves them when `filling` is 0, and as they began.
    std::string Actual() const
    {
        std::string bytes;
        for (const auto& block : m_blocks)
            bytes.append(block.begin(), block.end());
        return bytes;
    }
    const std::string& Expected() const { return m_expected; }
    std::string Untouched() const { return std::string(m_expected.size(), m_filling); }

private:
    char* Add(const std::string& expected)
    {
        m_expected += expected;
        return m_blocks.emplace_back(expected.size(), m_filling).data();
    }

    const char m_filling;
    std::list<std::vector<char>> m_blocks;
    std::string m_expected;
};

struct Row {
    std::string name;    // the export's, without "QivSdk_"
    std::string request; // all that follows the credentials
    std::string reply;   // "key=value&…", which becomes the reply's elements
    int (*call)(QIVHANDLE, COutputs&);
};

using Rows = std::vector<Row>;

// In a row's arguments, T is the time-out, IN a record that is sent, and OUT and OUT_TEXT the outputs' expected values.
#define ROW(name, request, reply, ...)                                                                                 \
    Row                                                                                                                \
    {                                                                                                                  \
#name, request, reply,                                                                                         \
            [](QIVHANDLE handle, [[maybe_unused]] COutputs & outputs) { return QivSdk_##name(handle, __VA_ARGS__); }   \
    }
#define IN(...) AddressOf(__VA_ARGS__)
#define OUT(...) outputs.Expect(__VA_ARGS__)
#define OUT_TEXT(text, size) outputs.ExpectText(text, size)
inline constexpr int T = 3000;

template <class Record>
const Record* AddressOf(const Record& record)
{
    return &record;
}

Rows DeviceRows(bool inFrames);
Rows PictureRows();
Rows AlarmRows();
Rows NetworkRows();

} // namespace Qiv::Test
