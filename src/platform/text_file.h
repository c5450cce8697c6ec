// Text files read line by line as the board's own platform reads them: a
// CR LF pair is one line end, delivered as a single '\n', and a Ctrl-Z
// (0x1A) ends the text.  Used for the board configuration file and the
// no-show lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The DOS end-of-file mark.
constexpr unsigned char kDosEndOfFile = 0x1A;

struct TextFile {
    int fd = -1;
    // The whole file as its size stood at the open, in one read, 4 KB at
    // least and 120 KB at most (text_file.cpp says why): a file larger, or
    // one that grew since, reads on.
    std::unique_ptr<unsigned char[]> buffer;  // not cleared: the read fills it
    std::size_t capacity = 0;
    std::size_t position = 0;
    std::size_t length = 0;
    bool atEnd = false;
};

// Opens an existing regular file for reading (the name passes through
// hostPath).  False when it cannot be opened; file stays closed then.
bool openTextFile(TextFile& file, const char* name);

// Reads characters up to and including the next line end, but at most
// size - 1 of them, and stores them with a zero byte after.  A CR LF pair
// counts as the one character '\n'; a CR without LF is kept as it is.  A
// Ctrl-Z ends the file: a line it cuts short is delivered as it stands, and
// nothing after it is read.  False,
// with out untouched, when nothing could be read (end of file or a failed read).
bool readTextLine(TextFile& file, char* out, std::size_t size);

void closeTextFile(TextFile& file);

// The host's part of readTextLine: reads into file.buffer and gives the
// count, 0 at the end or on a failed read.
std::size_t readTextBytes(TextFile& file);
// The host's part of openTextFile: the descriptor of the existing regular
// file name (after hostPath), open for reading, and its size; -1 when it
// cannot be opened or is no regular file.
int openTextDescriptor(const char* name, std::uint64_t* size);
