#pragma once
#include "dsp/Dynamics.h"
#include "dsp/PairMath.h"

// The compressors and gates of a strip's two channels over one block, left and right in the
// two lanes of one register, with the bits of the scalar steps of trc::Dynamics.
namespace trc
{

/** Runs the compressor (when comp) on compLevels, the detector levels in dBFS, and the gate
    (when gate) on gatePeaks, its detector peaks, linear for the gate with hysteresis or in dBFS
    for the expander (expander: gate expand on), for numSamples samples of the left and right
    channel (right null: mono, lane 1 then reads 0). A section that is off reads 0 dB and keeps
    its states. With linked (stereo only) both channels take the larger reduction and the
    larger gate gain. Writes the gain in dB each sample applies, gate gain - reduction +
    makeup, and raises maxReduction and lowers minGate (per channel) to the block's extremes.
    The states are carried on in the records. */
void runGainComputers (bool comp, bool gate, bool expander, Dynamics& left, Dynamics* right,
                       const pair::V2* compLevels, const pair::V2* gatePeaks, bool linked, double makeup,
                       pair::V2* gainDb, pair::V2& maxReduction, pair::V2& minGate, int numSamples) noexcept;

} // namespace trc
