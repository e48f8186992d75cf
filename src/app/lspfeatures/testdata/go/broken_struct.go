package p

type A struct {
	X int
	Y
}

type B struct {
	Z int

var after = 1
