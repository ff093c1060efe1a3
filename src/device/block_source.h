#pragma once

namespace kestrix::device {

// What the caller of WriteIspBlock promises about the image it hands over. A transport that
// stages its block in a request of its own may then keep what it staged instead of copying the
// image again.
enum class BlockSource {
    Fresh,            // the image may differ from any block sent before
    SameAsLastBlock,  // the same image buffer and length as the previous WriteIspBlock of this
                      // run, not changed since
};

}  // namespace kestrix::device
