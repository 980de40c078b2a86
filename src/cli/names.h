// Image names, entries and output names.
//
// An entry is one output file: one image name, or several joined with "+"
// that go into one multi-load file.  Leading "+" characters of an entry are
// separators, not part of a name.
#pragma once

#include <string>
#include <vector>

// The image names of an entry, split at "+" after its leading "+"
// characters; empty names are kept when keepEmpty is set.
std::vector<std::string> splitEntry(const std::string& entry, bool keepEmpty = false);

// The name part of an entry's output: its first image's file name (after
// its folders) without its extension, which begins at the last "." that
// is not the file name's first character: names from collections keep
// their dots ("H.E.R.O. (1984).bin" gives "H.E.R.O. (1984)").
std::string outputNamePart(const std::string& entry);

// The name of part `part` (from 1) of an output written as a file per load:
// "-N" before the output's extension (extension, in any case), or at its
// end when it has none: "game1.wav" gives "game1-2.wav".
std::string partName(const std::string& output, int part, const std::string& extension);
// The playlist of the parts: the output's extension replaced by ".m3u".
std::string playlistName(const std::string& output, const std::string& extension);

// The output name of an entry: beside its first image when the run writes
// one file (or the -o name), else in the current or the -o directory.
// extension is the output format's: ".wav", ".flac" or ".mp3".
std::string outputName(const std::string& entry, int outputCount, const std::string& outputOption,
                       const std::string& extension = ".wav");
