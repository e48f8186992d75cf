# A language server that answers the handshake, then sends one diagnostics message of
# 40 MB, and reads whatever comes until it is stopped.
. "$E2E_LIB/lsp_handshake.sh"
n=41943040
head='{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///nowhere.txt","diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"'
tail='"}]}}'
printf 'Content-Length: %d\r\n\r\n%s' $(( ${#head} + n + ${#tail} )) "$head"
head -c $n /dev/zero | tr '\0' m
printf '%s' "$tail"
exec cat > /dev/null
