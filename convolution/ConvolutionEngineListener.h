#pragma once

namespace vessas
{

/** Told, on the message thread, whenever the convolution engine's loading flag may have changed;
    reads ConvolutionEngine::IsLoading itself. Must not call LoadIR from OnLoadingChanged: the call
    can come from inside LoadIR, under the engine's load lock. */
class ConvolutionEngineListener
{
public:
    virtual ~ConvolutionEngineListener() = default;
    virtual void OnLoadingChanged() = 0;
};

} // namespace vessas
