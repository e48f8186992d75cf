package p

type Outer struct {
	Inner struct {
		Deep int
	}
	F func(a, b int) (c int)
	G interface{ M() }
}

type I interface {
	M(x struct{ A int }) struct{ B int }
}
