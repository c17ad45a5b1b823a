#pragma once
// What a client and the agent command server say to each other on the
// command socket, as text: the request line, the answer's end line and the
// first words by which a client tells a refusal from an answer. Nothing here
// needs the rest of the platform, so a client program is built from it alone.
//
// Request: one line "[OPTION ]...TYPE COMMAND\n". The options are
// "--format=text" (what a request without it gets), "--format=json" (the
// structured output) and "--framed" (the answer ends with its end line); a
// command type never starts with "--". TYPE runs up to the first blank; the
// COMMAND is everything after that blank up to the line end, kept as it is.
//
// Answer: whatever the command's callback writes, then the server closes the
// connection. A framed request's answer is followed by the end line
// "End of answer: N bytes\n", N being the answer's length without it; a line
// end comes first when the answer does not end with one. A stream that ends
// without that line, or with a count that is not the answer's, was cut.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Agent {

class CommandSocketError : public std::runtime_error {
public:
   using std::runtime_error::runtime_error;
};

// Output formats of a request, handed to the callback unchanged.
inline constexpr std::uint32_t outputFormatText = 1;
inline constexpr std::uint32_t outputFormatStructured = 2;

// How a client tells a refusal from an answer: an unregistered command type
// is answered with a line starting with unknownCommandTypeAnswer, a command
// its type does not know with one starting with unknownCommandAnswer
// ("Unknown command 'x'" or "Unknown command: x"), a failure of the transport
// or of the callback with a line starting with errorAnswer.
inline constexpr std::string_view unknownCommandTypeAnswer = "Unknown command type ";
inline constexpr std::string_view unknownCommandAnswer = "Unknown command";
inline constexpr std::string_view errorAnswer = "Error: ";

inline constexpr std::string_view formatOption = "--format=";
inline constexpr std::string_view framedOption = "--framed";
// The longest request options, "--format=json --framed ".
inline constexpr std::size_t requestOptionsMaxBytes = 23;

// The name of an output format in a request, "text" or "json"; empty for
// any other name.
std::optional<std::uint32_t> outputFormatNamed(std::string_view name) noexcept;

// The request line of a command. A command type that is empty, has a blank
// or a line end or starts with "--", a command with a line end, or an
// unknown output format cannot be framed and raises CommandSocketError. A
// text request carries no format option, so that older servers take it.
std::string commandRequestLine(std::string_view commandType, std::string_view command,
                               std::uint32_t outputFormat = outputFormatText,
                               bool framed = false);

// What ends the answer of a framed request of `answerBytes` bytes whose last
// byte is `last` (any value for an empty answer).
std::string answerEndLine(std::size_t answerBytes, char last);
// The answer's length when `stream` is a whole framed answer: the answer,
// then the end line that counts it. Empty for a stream that was cut.
std::optional<std::size_t> framedAnswerBytes(std::string_view stream) noexcept;

} // namespace Agent
