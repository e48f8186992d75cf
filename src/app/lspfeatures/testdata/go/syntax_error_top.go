package p

var a = 1

x := 2

func F() {}

+++

type T int
