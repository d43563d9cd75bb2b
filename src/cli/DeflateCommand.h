// The "deflate" sub-command of sorvane-zip: standard input to a raw Deflate stream on standard
// output, with the encoder settings of a ZIP deflation option.
#pragma once

// Runs the sub-command with the arguments that follow its name; returns the exit status
// (0 success, 1 failure, 2 usage error).
int RunDeflateCommand(int argc, char** argv);
