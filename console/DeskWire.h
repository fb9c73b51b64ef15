#pragma once
#include <juce_data_structures/juce_data_structures.h>

/**
    The desk side of the console-link wire: frame header, body codec and the
    check that a peer belongs to this user.
*/
namespace deskwire
{
    /** Frame magic, "KQTR" read as a little-endian 32-bit number. */
    constexpr juce::uint32 magic = 0x4B515452;

    /** Largest body accepted; a longer announced body closes the connection. */
    constexpr juce::uint32 maxBodyBytes = 65536;

    /** One frame: the 8-byte header followed by the serialised tree. */
    juce::MemoryBlock encodeFrame (const juce::ValueTree& message);

    /** Parses a body; anything outside the message form gives an invalid tree. */
    juce::ValueTree decodeBody (const void* data, size_t size);

    /** True when the peer of a connected loopback socket belongs to this user. */
    bool peerIsSameUser (int socketHandle);
}
