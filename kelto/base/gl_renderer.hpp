// What a GL_RENDERER string says about the machine's renderer: a pure rule, apart from the probe that
// asks the driver.
#pragma once

#include <string_view>

namespace kelto {

enum class GlRenderer { unknown, software, hardware };

// Software for Mesa's CPU rasterisers (llvmpipe, softpipe, swrast, and zink or d3d12 on top of them),
// Google's SwiftShader, Windows' basic render driver, and the virtual GPUs virgl and SVGA3D, on which
// the engine's accelerated compositing draws blank pages; unknown for an empty name; hardware otherwise.
GlRenderer classify_gl_renderer(std::string_view renderer);

}  // namespace kelto
