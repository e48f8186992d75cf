# A language server that answers the handshake, then writes two million lines (about
# 200 MB) to its error stream and reads whatever comes until it is stopped.
. "$E2E_LIB/lsp_handshake.sh"
yes 'chatty: a line of the server log, written as fast as the pipe takes it, over and over and over again' | head -n 2000000 >&2
exec cat > /dev/null
