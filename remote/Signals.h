#pragma once

namespace remote {

// Writing to a socket the peer has closed raises SIGPIPE, whose default action
// ends the process; a network program wants the write to fail instead. Leaves a
// handler the program installed itself alone. Internal to the remote library.
void ignoreBrokenPipes();

}  // namespace remote
