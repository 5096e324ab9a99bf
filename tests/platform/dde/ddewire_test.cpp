/*
 * Checks the DDE wire codec from outside. Every message kind is encoded back to back and decoded
 * again, every prefix of a frame must wait for more bytes, damaged frames must be refused, and
 * fields over their limits must not be encoded. Decode reads from the front of a buffer, fills a
 * Message and reports in `used` how many bytes the frame took. The caller drops those bytes before
 * the next call.
 */
#include "platform/dde/ddewire.h"

#include "platform/dde/ddeml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using dde::wire::Decode;
using dde::wire::DecodeResult;
using dde::wire::Encode;
using dde::wire::Message;
using dde::wire::Type;

Message Make(Type kind, std::uint32_t tx) {
    Message m;
    m.Kind = kind;
    m.Tx = tx;
    return m;
}

// Writes v into four bytes that already exist at `at`, lowest byte first. For example, 0x7FFFFFFF
// becomes FF FF FF 7F. Indexing is unchecked, so s must already hold at + 4 bytes.
void Put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = char((v >> (8 * i)) & 0xFF);
}

TEST(DdeWire, EveryKindSurvivesTheRoundTrip) {
    std::vector<Message> messages;
    Message notice = Make(Type::Notice, 7);
    notice.Numbers[0] = dde::XTYP_REGISTER;
    notice.Numbers[1] = 4242;
    notice.Numbers[2] = 3;
    notice.Names[0] = "NETSCAPE";
    messages.push_back(notice);
    Message connect = Make(Type::Connect, 1);
    connect.Numbers[0] = 99;
    connect.Numbers[1] = 5;
    connect.Names[0] = "VRN9Quillan";
    connect.Names[1] = "WWW_OpenURL";
    messages.push_back(connect);
    // Tx of 0xFFFFFFFF covers the full 32-bit range. A name of exactly MaxStringLength is the
    // largest that encodes, since one more throws in OversizedFieldsAreNotEncoded.
    Message request = Make(Type::Request, 0xFFFFFFFF);
    request.Numbers[0] = dde::CF_TEXT;
    request.Names[0] = std::string(dde::MaxStringLength, 'x');
    messages.push_back(request);
    Message poke = Make(Type::Poke, 2);
    poke.Numbers[0] = dde::CF_TEXT;
    poke.Names[0] = "item";
    // Data carries a zero byte inside it and must come back whole. A zero byte is refused only in
    // names.
    poke.Data = std::string("a\0b", 3);
    messages.push_back(poke);
    Message data = Make(Type::Data, 3);
    data.Numbers[0] = dde::CF_TEXT;
    // Exactly MaxDataSize bytes, all 0xFF, is the largest payload that still encodes.
    data.Data = std::string(dde::MaxDataSize, '\xFF');
    messages.push_back(data);
    Message ack = Make(Type::Ack, 4);
    ack.Numbers[0] = dde::DDE_FBUSY;
    messages.push_back(ack);
    messages.push_back(Make(Type::Accept, 1));
    messages.push_back(Make(Type::Disconnect, 0));

    // All frames back to back, as a stream delivers them.
    std::string stream;
    for (const Message& m : messages)
        stream += Encode(m);
    for (const Message& expected : messages) {
        Message got;
        std::size_t used = 0;
        ASSERT_EQ(Decode(stream, got, used), DecodeResult::Complete);
        // Dropping the consumed frame puts the next frame at the front for the next Decode.
        stream.erase(0, used);
        EXPECT_EQ(got.Kind, expected.Kind);
        EXPECT_EQ(got.Tx, expected.Tx);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got.Numbers[i], expected.Numbers[i]);
        EXPECT_EQ(got.Names[0], expected.Names[0]);
        EXPECT_EQ(got.Names[1], expected.Names[1]);
        EXPECT_EQ(got.Data, expected.Data);
    }
    // Every byte of the stream belonged to some frame, so no decode stopped short.
    EXPECT_TRUE(stream.empty());
}

TEST(DdeWire, PartialFramesWaitForTheRest) {
    Message request = Make(Type::Request, 9);
    request.Names[0] = "VRN9Quillan,ftp";
    std::string frame = Encode(request);
    // Each proper prefix, from empty up to one byte short, must ask for more rather than count as
    // damaged. n never reaches the full size.
    for (std::size_t n = 0; n < frame.size(); ++n) {
        Message got;
        std::size_t used = 0;
        EXPECT_EQ(Decode(frame.substr(0, n), got, used), DecodeResult::Incomplete) << n;
    }
}

TEST(DdeWire, DamagedFramesAreRefused) {
    Message connect = Make(Type::Connect, 1);
    connect.Names[0] = "VRN9Quillan";
    connect.Names[1] = "WWW_OpenURL";
    const std::string good = Encode(connect);
    // The header is followed by two 4-byte numbers. The first name's 4-byte length comes next, and
    // its text starts four bytes later.
    const std::size_t firstName = dde::wire::HeaderSize + 8;  // after the two numbers

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"text instead of a frame", "GET / HTTP/1.0\r\n"});
    // Two bytes are shorter than any header, yet they must be refused rather than waited on. The
    // magic is therefore checked before the decoder waits for a full header.
    cases.push_back({"wrong magic, short", "QX"});
    std::string s = good;
    // Judging by these cases, byte 4 is the version, byte 5 the type and byte 6 reserved bits, and
    // bytes 12 to 15 hold the payload length lowest byte first.
    s[4] = 2;
    cases.push_back({"unknown version", s});
    s = good;
    s[5] = 0x77;
    cases.push_back({"unknown type", s});
    s = good;
    s[6] = 1;
    cases.push_back({"reserved bits set", s});
    s = good;
    Put32(s, 12, 0x7FFFFFFF);
    cases.push_back({"payload length beyond the limit", s});
    s = good;
    Put32(s, firstName, 0xFFFFFFF0);
    cases.push_back({"name length beyond the payload", s});
    s = good;
    Put32(s, firstName, 0);
    cases.push_back({"empty name", s});
    s = good;
    // Puts a zero byte at the third character of the first name's text.
    s[firstName + 4 + 2] = '\0';
    cases.push_back({"name with a zero byte", s});
    s = good;
    s += "xx";
    // The length is made to cover the two extra bytes, so the frame is complete but its fields end
    // before its payload does.
    Put32(s, 12, std::uint32_t(s.size() - dde::wire::HeaderSize));
    cases.push_back({"trailing bytes in the payload", s});
    Message request = Make(Type::Request, 1);
    request.Names[0] = "x";
    s = Encode(request);
    s.resize(s.size() - 1);
    // Dropping the last byte of the name and shrinking the length to match leaves a complete frame
    // whose name length claims one byte more than the payload holds.
    Put32(s, 12, std::uint32_t(s.size() - dde::wire::HeaderSize));
    cases.push_back({"payload shorter than its fields", s});

    for (const Case& c : cases) {
        Message got;
        std::size_t used = 0;
        EXPECT_EQ(Decode(c.bytes, got, used), DecodeResult::Malformed) << c.what;
    }
}

// A field one over its limit throws std::length_error instead of producing a frame that Decode
// would refuse.
TEST(DdeWire, OversizedFieldsAreNotEncoded) {
    Message request = Make(Type::Request, 1);
    request.Names[0] = std::string(dde::MaxStringLength + 1, 'x');
    EXPECT_THROW(Encode(request), std::length_error);
    Message data = Make(Type::Data, 1);
    data.Data = std::string(dde::MaxDataSize + 1, 'x');
    EXPECT_THROW(Encode(data), std::length_error);
}

}  // namespace
