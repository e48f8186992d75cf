package p

const Pi = 3.14

const (
	A = iota
	B
	_
	C, D = 5, 6
)

var x, _, y = 1, 2, 3

var _ = 4

var (
	m = map[string]int{
		"a": 1,
	}
	f = func() int { return 1 }
)
