package p

import "fmt"
import (
	"os"
	alias "strings"
	. "math"
	_ "embed"
)

func main() { fmt.Println(os.Args, alias.ToUpper(""), Pi) }
