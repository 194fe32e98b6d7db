#pragma once

// Request buffers of the native library's five calls, byte for byte. The bridge's tests encode
// calls and compare with these; the library's tests decode these and compare with the calls. Both
// sides keep their own codec, so this is where they are held to one format.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vudozor::golden {

class Bytes {
public:
    Bytes& u8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Bytes& raw(std::string_view s) {
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& text(std::string_view utf8) { return u32(uint32_t(utf8.size())).raw(utf8); }
    std::vector<uint8_t> done() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

// ownedProcessWrite("owned-1-0", "stop\n", true)
inline std::vector<uint8_t> writeStop() {
    return Bytes().u32(9).raw("owned-1-0").u32(5).raw("stop\n").u8(1).done();
}

// ownedProcessKill("")
inline std::vector<uint8_t> killEmptyId() { return Bytes().u32(0).done(); }

// ownedProcessRun("owned-7-3", "/bin/tool", ["-x", ""], "", [], stream port 42)
inline std::vector<uint8_t> runWithEmpties() {
    return Bytes().text("owned-7-3").text("/bin/tool").u32(2).text("-x").text("").text("").u32(0).text("42").done();
}

// ownedProcessRun("owned-7-4", "tool", [], "/tmp", ["A=1", "B=é"], stream port 9007199254740993)
inline std::vector<uint8_t> runWithEnvironment() {
    return Bytes()
        .text("owned-7-4")
        .text("tool")
        .u32(0)
        .text("/tmp")
        .u32(2)
        .text("A=1")
        .text("B=\xC3\xA9")
        .text("9007199254740993")
        .done();
}

// screenInput("w-1", pointer at (300, 2) with mask 5)
inline std::vector<uint8_t> inputPointer() {
    return Bytes().text("w-1").text("pointer").u16(300).u16(2).u8(5).u32(0).u8(0).text("").done();
}

// screenInput("w-1", key 0xFF0D down)
inline std::vector<uint8_t> inputKey() {
    return Bytes().text("w-1").text("key").u16(0).u16(0).u8(0).u32(0xFF0D).u8(1).text("").done();
}

// screenInput("w-1", paste "é€😀")
inline std::vector<uint8_t> inputPaste() {
    return Bytes()
        .text("w-1")
        .text("paste")
        .u16(0)
        .u16(0)
        .u8(0)
        .u32(0)
        .u8(0)
        .text("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")
        .done();
}

// watchScreen("w-2", "ws://127.0.0.1:9/ws/tunnel?ticket=abc", stream port 5)
inline std::vector<uint8_t> watch() {
    return Bytes().text("w-2").text("ws://127.0.0.1:9/ws/tunnel?ticket=abc").text("5").done();
}

} // namespace vudozor::golden
