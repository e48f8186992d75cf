package p

/* func Hidden() {} */

// func Commented() {}

var s = `
func InRaw() {}
`

var r = '}'

var q = "func InString() { \" }"

func Real() {}
