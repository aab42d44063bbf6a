#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/wire/ClientMessageReader.h"
#include "net/wire/MatchFrameReader.h"

class DES;

/// The match wire format, both directions.
///
/// Server to client: a header of five ASCII decimal digits giving the body length, then the
/// body (plain JSON text). Client to server: the body followed by "*", enciphered with DES in
/// ECB mode (last block zero-filled) and sent as upper-case hex, with nothing between messages.
/// Readers for both directions live in MatchFrameReader and ClientMessageReader.
class MatchFrame {
public:
    static constexpr std::size_t kHeaderSize = 5;
    static constexpr std::size_t kMaxBody = 99999;
    static constexpr char kTerminator = '*';

    /// The framed form of a server-to-client body: "00042{...}". Returns false and leaves
    /// `out` untouched when the body does not fit the five-digit header.
    static bool frame(std::string_view body, std::string& out);
    /// As `frame`, but appends to what `out` already holds (an output queue).
    static bool appendFrame(std::string_view body, std::string& out);
    /// Convenience form of `frame`; an over-long body gives "".
    static std::string frame(std::string_view body);

    /// The client-to-server form of a body: hex of the DES-ECB cipher text of body + "*".
    /// The body is cut at its first zero byte, as the client's cipher routine does.
    static std::string encipherClientMessage(std::string_view body, const DES& des);
};
