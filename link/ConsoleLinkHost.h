#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

/**
    What a processor offers its console link.

    Both the channel strip and the mix bus implement this, and their ConsoleLink
    reaches them only through it. Every call comes from the message thread.
*/
class ConsoleLinkHost
{
public:
    /** Hosts are never deleted through this interface. */
    virtual ~ConsoleLinkHost() = default;

    /** The host processor itself. */
    virtual juce::AudioProcessor& linkProcessor() = 0;

    /** The host's parameter tree; the link listens to it and sets values through it. */
    virtual juce::AudioProcessorValueTreeState& linkState() = 0;

    /** "strip" for a channel strip, "master" for a mix bus; sent as "kind". */
    virtual const char* linkKind() const = 0;

    /** The instance's console id. */
    virtual juce::String getConsoleId() const = 0;

    /** Replaces the console id (the desk sent "newid"). */
    virtual void setConsoleId (const juce::String& newId) = 0;

    /** The host's track name, possibly empty. */
    virtual juce::String getTrackName() const = 0;

    /** The host's track colour as 32-bit ARGB. */
    virtual juce::Colour getTrackColour() const = 0;

    /** Adds the meter properties of one "meters" message to the given tree,
        resetting the peaks taken since the previous call. */
    virtual void readLinkMeters (juce::ValueTree& meters) = 0;

    /** The desk's strip count ("count"), already limited to 0...256. */
    virtual void linkChannelCount (int n) { juce::ignoreUnused (n); }

    /** Global drive and sag from the desk ("global"); (0, 0) when the link is lost. */
    virtual void linkGlobal (float drive, float sag) { juce::ignoreUnused (drive, sag); }

    /** Draws a new tolerance seed ("regen", and after "newid"). */
    virtual void linkRegenSeed() {}
};
