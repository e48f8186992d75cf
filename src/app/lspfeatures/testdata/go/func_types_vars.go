package p

var handler func(a int) (b int, err error)

var (
	ch  = make(chan int)
	arr = [...]int{1, 2, 3}
)

type Handler func(w, r int)
