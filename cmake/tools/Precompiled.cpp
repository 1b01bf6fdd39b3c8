// Compiles the precompiled headers of the shared code's copies (cmake/OxtalBuild.cmake); it holds
// no code of its own.
