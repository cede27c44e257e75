/*
 * Turns a spectrogram whose channels are frames of byte magnitudes into an RGB image, and saves
 * images as PNG. Draw maps each pixel row to a fractional bin once, then for every frame blends
 * the two neighbouring bytes, turns the blend into a 0–1 level with LevelOf and colours it with
 * ColourFor. WritePng writes into a temporary file and only then swaps it over the target.
 */
#include "visualiser/SpectrogramImage.h"

#include <array>
#include <cmath>

namespace
{
/** A perceptually uniform map from black through purple, red and orange to pale yellow, at eleven
    evenly spaced levels; lightness rises steadily, so it reads the same in grey. */
constexpr std::array<juce::uint32, 11> colourMap {
    0xff000004, 0xff160b39, 0xff420a68, 0xff6a176e, 0xff932667, 0xffbc3754,
    0xffdd513a, 0xfff37819, 0xfffca50a, 0xfff6d746, 0xfffcffa4,
};

constexpr int bytesPerFrame = RenderVisualiserJob::binsPerFrame;

/** The lowest bin shown: bin 0 is DC, which has no place on a logarithmic axis. */
constexpr double lowestBin = 1.0;
constexpr double highestBin = bytesPerFrame - 1;

float LevelOf (float byteValue) noexcept
{
    // Zero and NaN bytes both land here, so the logarithm never sees zero.
    if (!(byteValue > 0.0f))
        return 0.0f;

    const float decibels = 20.0f * std::log10 (byteValue / 255.0f);
    // Byte 255 gives 0 dB and level 1; byte 1 gives about −48 dB and level 1 − 48/54 ≈ 0.11;
    // anything more than 54 dB down clamps to 0.
    return juce::jlimit (0.0f, 1.0f, 1.0f + decibels / SpectrogramImage::dynamicRangeDecibels);
}
} // namespace

double SpectrogramImage::FrequencyOfRow (int row, int height, double sampleRate) noexcept
{
    const double binWidth = sampleRate / (2.0 * bytesPerFrame);
    // Row 0 gives 1 and the last row gives 0, so frequency falls down the image; a single row
    // shows the lowest bin.
    const double upward = height > 1 ? 1.0 - static_cast<double> (row) / (height - 1) : 0.0;
    return binWidth * lowestBin * std::pow (highestBin / lowestBin, upward);
}

juce::Colour SpectrogramImage::ColourFor (float level) noexcept
{
    const float position = juce::jlimit (0.0f, 1.0f, std::isnan (level) ? 0.0f : level)
                           * static_cast<float> (colourMap.size() - 1);
    // Level 1 gives position 10, which would index past the table; capping the index at 9 leaves
    // fraction 1, the last colour. Level 0.5 gives index 5 and fraction 0.
    const auto index = juce::jmin (static_cast<size_t> (position), colourMap.size() - 2);
    const float fraction = position - static_cast<float> (index);

    return juce::Colour (colourMap[index]).interpolatedWith (juce::Colour (colourMap[index + 1]), fraction);
}

juce::Image SpectrogramImage::Draw (const Spectrogram& spectrogram, double sampleRate, int height)
{
    const int frames = spectrogram.getNumChannels();

    // Each frame must hold a full set of bytes, since rows read up to bin bytesPerFrame − 1.
    if (frames == 0 || spectrogram.getNumSamples() < bytesPerFrame || height <= 0 || !(sampleRate > 0.0))
        return {};

    // Where each row reads the frame: a fractional bin, the same for every column.
    const double binWidth = sampleRate / (2.0 * bytesPerFrame);
    std::vector<int> below (static_cast<size_t> (height));
    std::vector<float> fraction (static_cast<size_t> (height));

    for (int row = 0; row < height; ++row)
    {
        const double bin =
            juce::jlimit (lowestBin, highestBin, FrequencyOfRow (row, height, sampleRate) / binWidth);
        // Capping at bytesPerFrame − 2 keeps bin + 1 in range; the top row's bin of bytesPerFrame
        // − 1 becomes below bytesPerFrame − 2 with fraction 1.
        below[static_cast<size_t> (row)] = juce::jmin (static_cast<int> (bin), bytesPerFrame - 2);
        fraction[static_cast<size_t> (row)] = static_cast<float> (bin - below[static_cast<size_t> (row)]);
    }

    juce::Image image (juce::Image::RGB, frames, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int frame = 0; frame < frames; ++frame)
    {
        const auto* bytes = spectrogram.getReadPointer (frame);

        for (int row = 0; row < height; ++row)
        {
            const auto bin = below[static_cast<size_t> (row)];
            const auto weight = fraction[static_cast<size_t> (row)];
            // The blend is taken on the raw bytes, before the decibel conversion.
            const float value = static_cast<float> (bytes[bin]) * (1.0f - weight)
                                + static_cast<float> (bytes[bin + 1]) * weight;
            pixels.setPixelColour (frame, row, ColourFor (LevelOf (value)));
        }
    }

    return image;
}

juce::Result SpectrogramImage::WritePng (const juce::Image& image, const juce::File& file)
{
    if (!image.isValid())
        return juce::Result::fail ("there is no spectrogram to draw");

    if (file.isDirectory())
        return juce::Result::fail ("is a folder");

    if (!file.getParentDirectory().isDirectory())
        return juce::Result::fail ("its folder does not exist");

    // If any step below returns early, the temporary file is deleted when this goes out of scope
    // and the target is left untouched.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
            return juce::Result::fail ("cannot be written");

        juce::PNGImageFormat png;

        if (!png.writeImageToStream (image, stream))
            return juce::Result::fail ("could not be written as PNG");

        stream.flush();

        if (stream.getStatus().failed())
            return juce::Result::fail ("could not be written (" + stream.getStatus().getErrorMessage() + ")");
    }

    // The stream's scope has ended, so the temporary file is closed and complete before it
    // replaces the target.
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("could not be replaced");

    return juce::Result::ok();
}
