#pragma once

/** The five values that shape an impulse response, in the units the IR stages read. Plain numbers:
    whoever owns the host's parameters turns them into these. */
struct IrParameterValues
{
    /** Reverb Time as a 0..1 proportion of its range. */
    float reverbTime = 0.0f;
    /** Resample in percent. */
    float resample = 0.0f;
    /** Predelay in milliseconds. */
    float predelay = 0.0f;
    /** Trim as a 0..1 proportion of its range. */
    float trim = 0.0f;
    /** Attack as a 0..1 proportion of its range. */
    float attack = 0.0f;

    bool operator== (const IrParameterValues& other) const
    {
        return reverbTime == other.reverbTime && resample == other.resample && predelay == other.predelay
               && trim == other.trim && attack == other.attack;
    }
    bool operator!= (const IrParameterValues& other) const { return !(*this == other); }
};
