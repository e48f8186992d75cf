# A language server that answers the handshake, then writes two million lines (about
# 200 MB) to its error stream and reads whatever comes until it is stopped.
len=0
while IFS= read -r line; do
  line=$(printf '%s' "$line" | tr -d '\r')
  [ -z "$line" ] && break
  case "$line" in Content-Length:*) len=${line#Content-Length: } ;; esac
done
head -c "$len" > /dev/null
body='{"jsonrpc":"2.0","id":1,"result":{"capabilities":{}}}'
printf 'Content-Length: %d\r\n\r\n%s' "${#body}" "$body"
yes 'chatty: a line of the server log, written as fast as the pipe takes it, over and over and over again' | head -n 2000000 >&2
exec cat > /dev/null
