// Writing a file's whole content without costing the user anything the file
// had: its previous content when the write fails, and its owner, group,
// mode and other names (hard links) when it succeeds.
#pragma once

#include <string>

// Puts text in place of the content of the file at path (a symbolic link is
// followed).  A missing file is made with mode 0666 less the umask.  An
// existing file must be a regular file that this process may write; it is
// never written otherwise.  The text reaches storage before true is
// returned.  On false, errno tells the reason and the previous content is
// still there (a rewrite in place puts the old bytes back on failure).
bool ReplaceFileContent(const std::string& path, const std::string& text);
