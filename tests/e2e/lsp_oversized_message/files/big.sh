# A language server that answers the handshake, then sends one diagnostics message of
# 40 MB, and reads whatever comes until it is stopped.
len=0
while IFS= read -r line; do
  line=$(printf '%s' "$line" | tr -d '\r')
  [ -z "$line" ] && break
  case "$line" in Content-Length:*) len=${line#Content-Length: } ;; esac
done
head -c "$len" > /dev/null
body='{"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}}'
printf 'Content-Length: %d\r\n\r\n%s' "${#body}" "$body"
n=41943040
head='{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///nowhere.txt","diagnostics":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"message":"'
tail='"}]}}'
printf 'Content-Length: %d\r\n\r\n%s' $(( ${#head} + n + ${#tail} )) "$head"
head -c $n /dev/zero | tr '\0' m
printf '%s' "$tail"
exec cat > /dev/null
